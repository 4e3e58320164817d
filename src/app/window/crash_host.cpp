#include "app/window/crash_host.h"

#include "app/dialogs/logging_form.h"
#include "app/window/main_form.h"

#include <QPointer>

namespace lumidor {

TCrashHost WindowCrashHost(TMainForm &form)
{
    QPointer<TMainForm> window(&form);
    TCrashHost host;
    host.LogWindowLines = [window]() -> std::optional<QStringList> {
        if (!window || !window->LoggingForm() || !window->LoggingForm()->Memo())
            return std::nullopt;
        // Lines still on their way to the window (the crash's own among them) come first.
        window->LoggingForm()->ShowPendingLines();
        return window->LoggingForm()->Lines();
    };
    host.LogWindowShown = [window] { return window && window->Action(TActionId::Logging)->isChecked(); };
    host.CurrentDocument = [] { return THouseDocument::LastOpenedFile(); };
    host.EndProgram = [window] {
        if (!window)
            return;
        // The close question may save the document; whatever its answer, a crashed program does
        // not go on.
        window->ExitActionExecute();
        if (window)
            window->EndSession();
    };
    return host;
}

void InstallWindowCrashHandler(TCrashHandler *handler, TMainForm &form)
{
    if (handler != nullptr)
        handler->SetHost(WindowCrashHost(form));
    InstallCrashHandler(handler);
    if (handler != nullptr)
        form.Core().SetCrashHandler([handler](const QString &text) { handler->HandleException(text); });
    else
        form.Core().SetCrashHandler(nullptr);
}

} // namespace lumidor
