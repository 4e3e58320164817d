// The main window's side of the worker messages: the pump (worker_message_pump.h) carries them
// out; this adapter is what they do to the window.

#include "app/crash_handler.h"
#include "app/logging_form.h"
#include "app/main_form.h"
#include "app/speech.h"
#include "app/worker_message_pump.h"

#include "comm/log.h"
#include "comm/main_thread.h"

#include <QApplication>
#include <QTextStream>

namespace lumidor {

class TMainFormMessageHost final : public IWorkerMessageHost
{
public:
    explicit TMainFormMessageHost(TMainForm &form) : m_form(form) {}

    void ShowPendingLogLines() override
    {
        if (m_form.m_loggingForm)
            m_form.m_loggingForm->ShowPendingLines();
    }
    void MoveProgressLines() override { m_form.MoveProgressLines(); }
    void Speak(TLockedTexts &texts) override
    {
        if (m_form.m_speech)
            m_form.m_speech->WMSpeak(texts.Lock, texts.Texts);
        else
            texts.Take(); // no voice yet or any more
    }
    void SetControllerActive(bool active) override
    {
        if (m_form.X10Gateway())
            m_form.X10Gateway()->SetActive(active);
    }
    void UpdateStatusBar() override { m_form.UpdateStatusBar(); }
    void RaiseThreadError() override { m_form.RaiseThreadError(); }
    void CheckForUpdate() override { m_form.CheckForUpdateActionExecute(); }

private:
    TMainForm &m_form;
};

void TMainForm::CreateMessagePump()
{
    m_messageHost = std::make_unique<TMainFormMessageHost>(*this);
    m_pump = std::make_unique<TWorkerMessagePump>(*m_messageHost);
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
