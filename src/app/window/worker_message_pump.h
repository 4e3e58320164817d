#pragma once

// The private messages of the worker threads as the main window receives them
// (comm/private_message.h): the locked text queues that go with them, what each message does,
// and the boxes that are shown once while open. The window hands each posted message to Handle;
// what a message does to the rest of the program goes through IWorkerMessageHost.

#include "comm/private_message.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace lumidor {

// A string list with its own lock: the hand-over point between a worker and the main window.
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

// What the messages do outside the pump. Main thread.
class IWorkerMessageHost
{
public:
    virtual ~IWorkerMessageHost() = default;
    // The log window shows the pending log lines (when it exists).
    virtual void ShowPendingLogLines() = 0;
    // The progress dialog takes the queued progress lines (when it is shown).
    virtual void MoveProgressLines() = 0;
    // The speech output speaks the queued texts.
    virtual void Speak(TLockedTexts &texts) = 0;
    // The network client's connection: the controller object becomes active or inactive.
    virtual void SetControllerActive(bool active) = 0;
    virtual void UpdateStatusBar() = 0;
    // A worker crashed: its text ends the program through the crash handling.
    virtual void RaiseThreadError() = 0;
    // The Yes of the boxes that offer an update check when the other side is newer.
    virtual void CheckForUpdate() = 0;
    // The Yes of the box that offers to change the refused client password: the options on
    // their "Communication" page. Returns once the (modal) dialog has closed.
    virtual void ChangeClientPassword() = 0;
    // The options dialog is open: the password is being changed already.
    virtual bool OptionsShown() const = 0;
    // A balloon at the tray icon (or a log line where there is none), one per text.
    virtual void ShowBalloon(const QString &text) { (void)text; }
};

class TWorkerMessagePump
{
public:
    explicit TWorkerMessagePump(IWorkerMessageHost &host) : m_host(host) {}

    // Any thread: queue a text and post its message.
    void QueueBalloon(const QString &text);
    void QueueSpeech(const QString &text);

    // Main thread: carries out one message; false for a number that is no message.
    bool Handle(TPrivateMessage message);

    // The network connections window's change procedure: called once at once, then on every
    // change of the connections.
    void SetConnectionsChangedProc(std::function<void()> proc);
    void ClearConnectionsChangedProc() { m_connectionsChanged = nullptr; }

    // The balloons shown so far, at most the last 100 (no tray here: they are kept for it).
    QStringList ShownBalloons() const { return m_shownBalloons; }

    TLockedTexts &SpeechTexts() { return m_speechTexts; }
    TLockedTexts &ProgressLines() { return m_progressLines; }

private:
    void ConnectionsChanged();
    void ShowBalloons();
    // Shows the box unless the same one is open; `answer` takes the button pressed.
    void ShowOnceBox(bool &showing, const QString &text, int kind, unsigned buttons,
                     const std::function<void(int)> &answer = {});
    // The answer of a box that offers an update check.
    std::function<void(int)> CheckForUpdateOnYes();

    IWorkerMessageHost &m_host;
    TLockedTexts m_speechTexts;
    TLockedTexts m_balloonTexts;
    TLockedTexts m_progressLines;
    QStringList m_shownBalloons;
    std::function<void()> m_connectionsChanged;
    // Each true while its message's box is shown.
    bool m_notAuthorizedShown = false;
    bool m_clientNewerShown = false;
    bool m_clientOlderShown = false;
    bool m_remoteOlderShown = false;
    bool m_remoteNewerShown = false;
};

} // namespace lumidor
