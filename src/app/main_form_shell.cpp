// What the house model asks of the main window: questions, messages, the change mark and the
// computer-side macro runs.

#include "app/main_form.h"

#include "comm/tray_updates.h"
#include "house/gateway_controller.h"
#include "house/house_settings.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "platform/ui/message_dlg.h"

namespace lumidor {

bool TMainForm::ShowTrayUpdates() const
{
    return TrayUpdatesShown();
}

bool TMainForm::Ask(const QString &question)
{
    return CenteredMessageDlg(question, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

void TMainForm::ShowMessage(TMessageKind kind, const QString &text, bool centered)
{
    const TMsgDlgType type = kind == TMessageKind::Error ? TMsgDlgType::mtError : TMsgDlgType::mtInformation;
    // The window is always there to centre on, so both kinds of box are centred over it.
    Q_UNUSED(centered);
    CenteredMessageDlg(text, type, mbOK);
}

void TMainForm::ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source, TMacroHead head)
{
    if (!macro || !HouseController())
        return;
    macro->Execute(HouseController()->Macros(), m_macroRunner.get(), source, head,
                   TMacroActionList::TOrigin::Shown);
}

bool TMainForm::AllowMacroAddressesInMacro() const
{
    return ReadAllowMacroAddressesInMacro();
}

bool TMainForm::EmulationDimMemoryTweak() const
{
    return ReadEmulationDimMemoryTweak();
}

} // namespace lumidor
