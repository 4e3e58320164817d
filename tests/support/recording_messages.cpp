#include "support/recording_messages.h"

#include <QCoreApplication>

namespace lumidor::test {

RecordingMessages::RecordingMessages()
{
    SetMessageReceiver(this);
}

RecordingMessages::~RecordingMessages()
{
    if (MessageReceiver() == this)
        SetMessageReceiver(nullptr);
}

int RecordingMessages::Count(TPrivateMessage message)
{
    QCoreApplication::sendPostedEvents(this);
    return int(messages.count(message));
}

void RecordingMessages::ReceiveMessage(TPrivateMessage message, qintptr)
{
    messages.append(message);
}

} // namespace lumidor::test
