// The main window's side of the worker messages: the pump (worker_message_pump.h) carries them
// out; these are what they do to the window and the program.

#include "app/crash/crash_handler.h"
#include "app/dialogs/logging_form.h"
#include "app/window/main_form.h"
#include "app/bars/tray_controller.h"
#include "app/window/worker_message_pump.h"
#include "program/speech/speech.h"

#include "comm/gateway.h"
#include "comm/log.h"
#include "comm/main_thread.h"

#include <QApplication>
#include <QTextStream>

namespace lumidor {

void TMainForm::ShowPendingLogLines()
{
    if (m_loggingForm)
        m_loggingForm->ShowPendingLines();
}

void TMainForm::Speak(TLockedTexts &texts)
{
    if (TSpeech *speech = m_core->Speech())
        speech->WMSpeak(texts.Lock, texts.Texts);
    else
        texts.Take(); // no voice yet or any more
}

void TMainForm::SetControllerActive(bool active)
{
    if (Gateway())
        Gateway()->SetActive(active);
}

void TMainForm::ShowBalloon(const QString &text)
{
    if (m_tray)
        m_tray->ShowBalloon(text);
}

void TMainForm::QueueBalloon(const QString &text)
{
    m_pump->QueueBalloon(text);
}

void TMainForm::QueueSpeech(const QString &text)
{
    m_pump->QueueSpeech(text);
}

QStringList TMainForm::ShownBalloons() const
{
    return m_pump->ShownBalloons();
}

void TMainForm::SetConnectionsChangedProc(std::function<void()> proc)
{
    m_pump->SetConnectionsChangedProc(std::move(proc));
}

void TMainForm::ClearConnectionsChangedProc()
{
    m_pump->ClearConnectionsChangedProc();
}

void TMainForm::SetCrashHandler(std::function<void(const QString &)> handler)
{
    m_crashHandler = std::move(handler);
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
    const auto message = TPrivateMessage(int(event->type()) - int(QEvent::User));
    if (!m_pump || !m_pump->Handle(message))
        QMainWindow::customEvent(event);
}

} // namespace lumidor
