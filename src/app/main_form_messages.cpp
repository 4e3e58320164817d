// The private messages the worker threads post to the main window, their queues and boxes.

#include "app/crash_handler.h"
#include "app/logging_form.h"
#include "app/main_form.h"
#include "app/tray_controller.h"

#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "platform/ui/message_dlg.h"

#include <QApplication>
#include <QTextStream>

namespace lumidor {

void TMainForm::QueueBalloon(const QString &text)
{
    std::lock_guard guard(m_balloonTexts.Lock);
    m_balloonTexts.Texts.append(text);
    PostToMain(PrivateMessage::Balloon);
}

void TMainForm::QueueSpeech(const QString &text)
{
    std::lock_guard guard(m_speechTexts.Lock);
    m_speechTexts.Texts.append(text);
    PostToMain(PrivateMessage::Speak);
}

void TMainForm::SetConnectionsChangedProc(std::function<void()> proc)
{
    m_connectionsChanged = std::move(proc);
    ConnectionsChanged();
}

void TMainForm::ClearConnectionsChangedProc()
{
    m_connectionsChanged = nullptr;
}

void TMainForm::ConnectionsChanged()
{
    if (m_connectionsChanged)
        m_connectionsChanged();
}

void TMainForm::ShowOnceBox(bool &showing, const QString &text, int kind, unsigned buttons,
                            const std::function<void(int)> &answer)
{
    if (showing)
        return;
    showing = true;
    const int result = CenteredMessageDlg(text, TMsgDlgType(kind), buttons);
    if (answer)
        answer(result);
    showing = false;
}

void TMainForm::ShowBalloons()
{
    // One balloon per text; without a tray icon the text goes to the log.
    std::lock_guard guard(m_balloonTexts.Lock);
    while (!m_balloonTexts.Texts.isEmpty()) {
        m_shownBalloons.append(m_balloonTexts.Texts.takeFirst());
        if (m_tray)
            m_tray->ShowBalloon(m_shownBalloons.last());
    }
    while (m_shownBalloons.size() > 100)
        m_shownBalloons.removeFirst();
}

void TMainForm::RaiseThreadError()
{
    const std::optional<QString> text = TakeThreadError();
    if (!text)
        return;
    if (m_crashHandler) {
        m_crashHandler(*text);
        return;
    }
    if (TCrashHandler *handler = InstalledCrashHandler()) {
        handler->HandleException(*text);
        return;
    }
    // Without a crash handler a crashed worker ends the program: the text is logged and the exit
    // code says it failed.
    AddToLog(*text);
    QTextStream(stderr) << *text << '\n';
    m_exitCode = 1;
    m_endingSession = true;
    QApplication::exit(1);
}

void TMainForm::customEvent(QEvent *event)
{
    const int n = int(event->type()) - int(QEvent::User);
    using namespace PrivateMessage;
    switch (n) {
    case LogLines:
        if (m_loggingForm)
            m_loggingForm->ShowPendingLines();
        break;
    case ProgressLines:
        MoveProgressLines();
        break;
    case Speak:
        WMSpeak();
        break;
    case ClientConnected:
    case ClientDisconnected:
        if (m_gateway)
            m_gateway->SetActive(n == ClientConnected);
        UpdateStatusBar();
        break;
    case ServerClientConnected:
    case ServerClientDisconnected:
        UpdateStatusBar();
        ConnectionsChanged();
        break;
    case NotAuthorized:
        ShowOnceBox(
            m_notAuthorizedShown,
            QStringLiteral(
                "Your client is not authorized by the server.\nDo you want to change your password now?"),
            int(TMsgDlgType::mtConfirmation), mbYesNo);
        break;
    case ClientNewer:
        ShowOnceBox(m_clientNewerShown,
                    QStringLiteral("Your client is newer than the server.\nPlease update your server."),
                    int(TMsgDlgType::mtInformation), mbOK);
        break;
    case ClientOlder:
        ShowOnceBox(
            m_clientOlderShown,
            QStringLiteral("Your client is older than the server.\nDo you want to check for updates now?"),
            int(TMsgDlgType::mtConfirmation), mbYesNo, [this](int answer) {
                if (answer == mrYes)
                    CheckForUpdateActionExecute();
            });
        break;
    case RemoteClientOlder:
        ShowOnceBox(
            m_remoteOlderShown,
            QStringLiteral(
                "A client tried to connect that is older than this server.\nPlease update this client."),
            int(TMsgDlgType::mtInformation), mbOK);
        break;
    case RemoteClientNewer:
        ShowOnceBox(m_remoteNewerShown,
                    QStringLiteral("A client tried to connect that is newer than this server.\nDo you want "
                                   "to check for updates now?"),
                    int(TMsgDlgType::mtConfirmation), mbYesNo, [this](int answer) {
                        if (answer == mrYes)
                            CheckForUpdateActionExecute();
                    });
        break;
    case Balloon:
        ShowBalloons();
        break;
    case InputFilterCompromised:
        CenteredMessageDlg(QStringLiteral("Input filter has been compromised!"), TMsgDlgType::mtInformation,
                           mbOK);
        break;
    case ConnectionInfo:
    case ConnectionTraffic:
        ConnectionsChanged();
        break;
    case ThreadError:
        RaiseThreadError();
        break;
    case SetClockFailed:
        CenteredMessageDlg(QStringLiteral("Set interface clock command failed."), TMsgDlgType::mtError, mbOK);
        break;
    case HouseCodeInUse:
        CenteredMessageDlg(QStringLiteral("Active house code in use by other X10 controller!"),
                           TMsgDlgType::mtInformation, mbOK);
        break;
    default:
        QMainWindow::customEvent(event);
        break;
    }
}

} // namespace lumidor
