#pragma once

#include "comm/main_thread.h"
#include "comm/private_message.h"

#include <QList>

namespace lumidor::test {

// Stands in for the running program as the receiver of the private messages while it exists, and
// records the number of every message that reaches it.
class RecordingMessages : public TPrivateMessageReceiver
{
public:
    RecordingMessages();
    ~RecordingMessages() override;

    // Delivers the messages posted so far, then counts those of the kind.
    int Count(TPrivateMessage message);
    QList<TPrivateMessage> messages;

    void ReceiveMessage(TPrivateMessage message, qintptr param) override;
};

} // namespace lumidor::test
