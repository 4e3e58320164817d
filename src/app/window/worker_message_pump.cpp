/*
 * Carries worker threads' messages out on the main thread. For balloons and speech, a worker puts
 * the text in a locked list and then posts a message, and Handle later takes the texts from the
 * list, so the message itself carries no text. Handle sends each message to the host, to the
 * connections procedure or to a message box. The repeatable questions and notices go through
 * ShowOnceBox with one flag each; these flags have no lock, as they belong to the main thread.
 */
#include "app/window/worker_message_pump.h"

#include "comm/main_thread.h"
#include "platform/ui/message_dlg.h"

namespace lumidor {

void TWorkerMessagePump::QueueBalloon(const QString &text)
{
    std::lock_guard guard(m_balloonTexts.Lock);
    // The text is in the list before its message is posted, so the handler can't run too early and
    // miss it.
    m_balloonTexts.Texts.append(text);
    PostToMain(TPrivateMessage::Balloon);
}

void TWorkerMessagePump::QueueSpeech(const QString &text)
{
    // The host is later given this same list with its lock, so both sides guard the texts with one
    // mutex.
    std::lock_guard guard(m_speechTexts.Lock);
    m_speechTexts.Texts.append(text);
    PostToMain(TPrivateMessage::Speak);
}

void TWorkerMessagePump::SetConnectionsChangedProc(std::function<void()> proc)
{
    m_connectionsChanged = std::move(proc);
    // The new procedure runs right away, so its window shows the present connections without
    // waiting for the next change.
    ConnectionsChanged();
}

void TWorkerMessagePump::ConnectionsChanged()
{
    // Empty before a procedure is set and after it is cleared; calling an empty std::function
    // would throw.
    if (m_connectionsChanged)
        m_connectionsChanged();
}

void TWorkerMessagePump::ShowOnceBox(bool &showing, const QString &text, int kind, unsigned buttons,
                                     const std::function<void(int)> &answer)
{
    if (showing)
        return;
    // The modal box runs its own event loop, in which the same message can arrive again; that
    // inner call finds the flag set and returns without a second box.
    showing = true;
    const int result = CenteredMessageDlg(text, TMsgDlgType(kind), buttons);
    // Runs before the flag is cleared, so whatever the answer starts, such as an update check,
    // still counts as part of the box. Boxes with just an OK button pass no answer.
    if (answer)
        answer(result);
    showing = false;
}

std::function<void(int)> TWorkerMessagePump::CheckForUpdateOnYes()
{
    // The lambda keeps a pointer to the pump; it is used within the ShowOnceBox call it is passed
    // to, while the pump is alive.
    return [this](int answer) {
        if (answer == mrYes)
            m_host.CheckForUpdate();
    };
}

void TWorkerMessagePump::ShowBalloons()
{
    // One balloon per text (the texts are also kept for the log window's readers).
    QStringList texts;
    {
        // The lock is held just long enough to empty the list, so workers can go on queueing while
        // the balloons are shown. Three texts queued quickly post three messages: the first to be
        // handled may show all three, and the others then find an empty list and do nothing.
        std::lock_guard guard(m_balloonTexts.Lock);
        texts = m_balloonTexts.Texts;
        m_balloonTexts.Texts.clear();
    }
    for (const QString &text : std::as_const(texts)) {
        m_shownBalloons.append(text);
        m_host.ShowBalloon(text);
    }
    // The oldest go first: with 98 kept and 5 new ones the list has 103, so three are dropped.
    while (m_shownBalloons.size() > 100)
        m_shownBalloons.removeFirst();
}

// The result says whether the number was a known message, not whether something was shown. The
// window passes an event on to its base class when this returns false, so a message that is
// deliberately ignored must still return true.
bool TWorkerMessagePump::Handle(TPrivateMessage message)
{
    using enum TPrivateMessage;
    switch (message) {
    case LogLines:
        m_host.ShowPendingLogLines();
        return true;
    case ProgressLines:
        m_host.MoveProgressLines();
        return true;
    case Speak:
        m_host.Speak(m_speechTexts);
        return true;
    case ClientConnected:
    case ClientDisconnected:
        // One comparison serves both cases: true for ClientConnected, false for
        // ClientDisconnected. The controller is switched before the status bar is updated, so the
        // bar is drawn from the new state.
        m_host.SetControllerActive(message == ClientConnected);
        m_host.UpdateStatusBar();
        return true;
    case ServerClientConnected:
    // Here other machines connect to this one, so the controller's own state stays as it is; just
    // the status bar and the connections window follow.
    case ServerClientDisconnected:
        m_host.UpdateStatusBar();
        ConnectionsChanged();
        return true;
    case NotAuthorized:
        // The question would cover the very dialog it offers.
        if (m_host.OptionsShown())
            return true;
        ShowOnceBox(
            m_notAuthorizedShown,
            QStringLiteral(
                "Your client is not authorized by the server.\nDo you want to change your password now?"),
            int(TMsgDlgType::mtConfirmation), mbYesNo, [this](int answer) {
                // The box's flag stays set while the options are open: the client keeps being
                // refused meanwhile, and no second box may cover the dialog.
                if (answer == mrYes)
                    m_host.ChangeClientPassword();
            });
        return true;
    case ClientNewer:
        ShowOnceBox(m_clientNewerShown,
                    QStringLiteral("Your client is newer than the server.\nPlease update your server."),
                    int(TMsgDlgType::mtInformation), mbOK);
        return true;
    case ClientOlder:
        // Of the two sides, the older one is offered the update check: this box asks when the
        // client here is older, and RemoteClientNewer asks when the server here is. The opposite
        // cases only inform, since the update is needed on the other machine.
        ShowOnceBox(
            m_clientOlderShown,
            QStringLiteral("Your client is older than the server.\nDo you want to check for updates now?"),
            int(TMsgDlgType::mtConfirmation), mbYesNo, CheckForUpdateOnYes());
        return true;
    case RemoteClientOlder:
        ShowOnceBox(
            m_remoteOlderShown,
            QStringLiteral(
                "A client tried to connect that is older than this server.\nPlease update this client."),
            int(TMsgDlgType::mtInformation), mbOK);
        return true;
    case RemoteClientNewer:
        ShowOnceBox(m_remoteNewerShown,
                    QStringLiteral("A client tried to connect that is newer than this server.\nDo you want "
                                   "to check for updates now?"),
                    int(TMsgDlgType::mtConfirmation), mbYesNo, CheckForUpdateOnYes());
        return true;
    case Balloon:
        ShowBalloons();
        return true;
    case InputFilterCompromised:
        CenteredMessageDlg(QStringLiteral("Input filter has been compromised!"), TMsgDlgType::mtInformation,
                           mbOK);
        return true;
    case ConnectionInfo:
    case ConnectionTraffic:
        ConnectionsChanged();
        return true;
    case ThreadError:
        m_host.RaiseThreadError();
        return true;
    case SetClockFailed:
        CenteredMessageDlg(QStringLiteral("Set interface clock command failed."), TMsgDlgType::mtError, mbOK);
        return true;
    case HouseCodeInUse:
        CenteredMessageDlg(QStringLiteral("Active house code in use by other X10 controller!"),
                           TMsgDlgType::mtInformation, mbOK);
        return true;
    }
    // The switch has no default, so a number that names no message ends up here.
    return false;
}

} // namespace lumidor
