/*
 * Carries out in the main thread what worker threads announce by message. For balloons and speech
 * a worker first leaves a text in a locked list and then posts the notice; Handle picks the action
 * and calls the host, the prompt or the connections window's procedure. Questions that could pile
 * up go through AskOnce, which uses one flag per question. Apart from the two queueing methods
 * everything belongs to the main thread, so the flags and the shown balloons need no lock.
 */
#include "program/worker_notices.h"

namespace lumidor {

namespace {

// A question whose Yes does something; a line feed parts its two sentences.
TPromptRequest Offer(const QString &text)
{
    return {TPromptKind::Confirmation, text, PromptYes | PromptNo, PromptYes, true};
}

// A box that only tells.
TPromptRequest Notice(TPromptKind kind, const QString &text)
{
    return {kind, text, PromptOk, PromptOk, true};
}

} // namespace

void TWorkerNotices::QueueBalloon(const QString &text)
{
    // The text is in the list before its notice is posted, so the handler finds it. The lock is
    // still held during the post, so PostToMain must not handle the notice on the spot:
    // ShowBalloons takes the same lock.
    std::lock_guard guard(m_balloonTexts.Lock);
    m_balloonTexts.Texts.append(text);
    PostToMain(TPrivateMessage::Balloon);
}

void TWorkerNotices::QueueSpeech(const QString &text)
{
    // Unlike the balloons, these texts are not drained in this class; Handle passes the whole
    // locked list to the host.
    std::lock_guard guard(m_speechTexts.Lock);
    m_speechTexts.Texts.append(text);
    PostToMain(TPrivateMessage::Speak);
}

void TWorkerNotices::SetConnectionsChangedProc(std::function<void()> proc)
{
    m_connectionsChanged = std::move(proc);
    // The first call brings the new listener up to date without waiting for a change. An empty
    // procedure is simply not called.
    ConnectionsChanged();
}

void TWorkerNotices::ConnectionsChanged()
{
    if (m_connectionsChanged)
        m_connectionsChanged();
}

void TWorkerNotices::AskOnce(bool &asking, const TPromptRequest &request,
                             const std::function<void(TPromptButton)> &answer)
{
    if (asking)
        return;
    // Set before the prompt opens, because the same notice may arrive again while the box waits
    // for its button. Such a repeat returns at the test above and is dropped, not kept for later.
    asking = true;
    const TPromptButton result = m_prompt.Ask(request);
    // Runs with the flag still set, so the question stays blocked until whatever the answer
    // started has returned.
    if (answer)
        answer(result);
    asking = false;
}

std::function<void(TPromptButton)> TWorkerNotices::CheckForUpdateOnYes()
{
    return [this](TPromptButton answer) {
        if (answer == PromptYes)
            m_host.CheckForUpdate();
    };
}

void TWorkerNotices::ShowBalloons()
{
    // One balloon per text (the texts are also kept for a tray that comes later).
    QStringList texts;
    {
        // The texts are copied and cleared under the lock but shown after it is released, so
        // workers can go on queueing meanwhile. One pass may take several texts; the notices
        // posted for the others then find an empty list and show nothing.
        std::lock_guard guard(m_balloonTexts.Lock);
        texts = m_balloonTexts.Texts;
        m_balloonTexts.Texts.clear();
    }
    for (const QString &text : std::as_const(texts)) {
        m_shownBalloons.append(text);
        m_host.ShowTrayBalloon(text);
    }
    // Drops the oldest first: 98 kept texts and 5 new ones make 103, so the first 3 go.
    while (m_shownBalloons.size() > 100)
        m_shownBalloons.removeFirst();
}

bool TWorkerNotices::Handle(TPrivateMessage message)
{
    using enum TPrivateMessage;
    switch (message) {
    case Speak:
        m_host.Speak(m_speechTexts);
        return true;
    case ClientConnected:
    case ClientDisconnected:
        // The message itself supplies the new state: connected gives true, disconnected false. The
        // status bar follows afterwards so that it can reflect the change.
        m_host.SetControllerActive(message == ClientConnected);
        m_host.UpdateStatusBar();
        return true;
    case ServerClientConnected:
    case ServerClientDisconnected:
        m_host.UpdateStatusBar();
        ConnectionsChanged();
        return true;
    case NotAuthorized:
        // The question would cover the very dialog it offers.
        if (m_host.OptionsShown())
            return true;
        AskOnce(m_notAuthorizedShown,
                Offer(QStringLiteral(
                    "Your client is not authorized by the server.\nDo you want to change your password now?")),
                [this](TPromptButton answer) {
                    // The question's flag stays set while the options are open: the client keeps
                    // being refused meanwhile, and no second question may cover the dialog.
                    if (answer == PromptYes)
                        m_host.ChangeClientPassword();
                });
        return true;
    case ClientNewer:
        AskOnce(m_clientNewerShown,
                Notice(TPromptKind::Information,
                       QStringLiteral("Your client is newer than the server.\nPlease update your server.")));
        return true;
    case ClientOlder:
        AskOnce(m_clientOlderShown,
                Offer(QStringLiteral(
                    "Your client is older than the server.\nDo you want to check for updates now?")),
                CheckForUpdateOnYes());
        return true;
    case RemoteClientOlder:
        // Only tells, since the update is needed on the other machine; the newer-client case below
        // offers an update check here instead.
        AskOnce(m_remoteOlderShown,
                Notice(TPromptKind::Information,
                       QStringLiteral("A client tried to connect that is older than this server.\nPlease "
                                      "update this client.")));
        return true;
    case RemoteClientNewer:
        AskOnce(m_remoteNewerShown,
                Offer(QStringLiteral("A client tried to connect that is newer than this server.\nDo you want "
                                     "to check for updates now?")),
                CheckForUpdateOnYes());
        return true;
    case Balloon:
        ShowBalloons();
        return true;
    case InputFilterCompromised:
        // Asked directly, without a flag as in AskOnce, so each such message opens its own box.
        // The same holds for the clock and house code notices.
        m_prompt.Ask(Notice(TPromptKind::Information, QStringLiteral("Input filter has been compromised!")));
        return true;
    case ConnectionInfo:
    case ConnectionTraffic:
        ConnectionsChanged();
        return true;
    case ThreadError:
        m_host.RaiseThreadError();
        return true;
    case SetClockFailed:
        m_prompt.Ask(Notice(TPromptKind::Error, QStringLiteral("Set interface clock command failed.")));
        return true;
    case HouseCodeInUse:
        m_prompt.Ask(
            Notice(TPromptKind::Information, QStringLiteral("Active house code in use by other X10 controller!")));
        return true;
    }
    // Reached only by a value that matches no case, since every case returns true.
    return false;
}

} // namespace lumidor
