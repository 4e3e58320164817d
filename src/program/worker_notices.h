#pragma once

// The private messages of the worker threads (comm/private_message.h) as the running program
// receives them in the main thread: what each one does, the locked text queues that go with some
// of them, and the questions that are asked once while open. The program core owns it and is its
// host: what a notice does to the rest of the program goes through IWorkerNoticeHost, and every
// question through the program's prompt.

#include "comm/main_thread.h"
#include "comm/private_message.h"
#include "program/program_prompt.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace lumidor {

// A string list with its own lock: the hand-over point between a worker and the main thread. A
// filler holds the lock only to append and post; the drainer holds it while it moves the texts.
class TLockedTexts
{
public:
    void Append(const QString &text)
    {
        std::lock_guard guard(Lock);
        Texts.append(text);
    }
    QStringList Take()
    {
        std::lock_guard guard(Lock);
        QStringList taken;
        taken.swap(Texts);
        return taken;
    }
    std::mutex Lock;
    QStringList Texts;
};

// What the notices do outside this class. Main thread.
class IWorkerNoticeHost
{
public:
    virtual ~IWorkerNoticeHost() = default;
    // The speech output speaks the queued texts.
    virtual void Speak(TLockedTexts &texts) = 0;
    // The network client's connection: the controller object becomes active or inactive.
    virtual void SetControllerActive(bool active) = 0;
    virtual void UpdateStatusBar() = 0;
    // A worker crashed: its text goes to the crash handling.
    virtual void RaiseThreadError() = 0;
    // The Yes of the questions that offer an update check when the other side is newer.
    virtual void CheckForUpdate() = 0;
    // The Yes of the question that offers to change the refused client password: the options on
    // their "Communication" page. Returns once the (modal) dialog has closed.
    virtual void ChangeClientPassword() = 0;
    // The options dialog is open: the password is being changed already.
    virtual bool OptionsShown() const = 0;
    // A balloon at the tray icon (or a log line where there is none), one per text.
    virtual void ShowTrayBalloon(const QString &text) = 0;
};

class TWorkerNotices final : public TPrivateMessageReceiver
{
public:
    TWorkerNotices(IWorkerNoticeHost &host, IProgramPrompt &prompt) : m_host(host), m_prompt(prompt) {}

    // Any thread: queue a text and post its notice.
    void QueueBalloon(const QString &text);
    void QueueSpeech(const QString &text);

    // Main thread: carries out one notice; false for a number that is no notice.
    bool Handle(TPrivateMessage message);
    void ReceiveMessage(TPrivateMessage message, qintptr) override { Handle(message); }

    // The network connections window's change procedure: called once at once, then on every
    // change of the connections.
    void SetConnectionsChangedProc(std::function<void()> proc);
    void ClearConnectionsChangedProc() { m_connectionsChanged = nullptr; }

    // The balloons shown so far, at most the last 100 (kept for a tray that comes later).
    QStringList ShownBalloons() const { return m_shownBalloons; }

    TLockedTexts &SpeechTexts() { return m_speechTexts; }

private:
    void ConnectionsChanged();
    void ShowBalloons();
    // Asks unless the same question is open; `answer` takes the button pressed.
    void AskOnce(bool &asking, const TPromptRequest &request, const std::function<void(TPromptButton)> &answer = {});
    // The answer of a question that offers an update check.
    std::function<void(TPromptButton)> CheckForUpdateOnYes();

    IWorkerNoticeHost &m_host;
    IProgramPrompt &m_prompt;
    TLockedTexts m_speechTexts;
    TLockedTexts m_balloonTexts;
    QStringList m_shownBalloons;
    std::function<void()> m_connectionsChanged;
    // Each true while its notice's question is open.
    bool m_notAuthorizedShown = false;
    bool m_clientNewerShown = false;
    bool m_clientOlderShown = false;
    bool m_remoteOlderShown = false;
    bool m_remoteNewerShown = false;
};

} // namespace lumidor
