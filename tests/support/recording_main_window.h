#pragma once

#include "comm/private_message.h"

#include <QList>
#include <QObject>

namespace lumidor::test {

// Stands in for the main window as the target of the private messages while it exists, and
// records the number of every message that reaches it.
class RecordingMainWindow : public QObject
{
public:
    RecordingMainWindow();
    ~RecordingMainWindow() override;

    // Delivers the messages posted so far, then counts those of the kind.
    int Count(TPrivateMessage message);
    QList<TPrivateMessage> messages;

protected:
    bool event(QEvent *e) override;
};

} // namespace lumidor::test
