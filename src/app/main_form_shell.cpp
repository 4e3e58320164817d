// What the house model asks of the main window: questions, messages, the change mark and the
// computer-side macro runs.

#include "app/main_form.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/gateway_controller.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "platform/ui/message_dlg.h"

namespace lumidor {

bool TMainForm::ShowTrayUpdates() const
{
    return Settings().ReadBool(keys::Controller::Section, keys::Controller::ShowTrayUpdates, true);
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

void TMainForm::ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source)
{
    if (!macro || !HouseController())
        return;
    macro->Execute(HouseController()->Macros(), m_macroRunner.get(), source,
                   TMacroActionList::TStart::HeadNow, TMacroActionList::TOrigin::Shown);
}

bool TMainForm::AllowMacroAddressesInMacro() const
{
    return Settings().ReadBool(keys::Tweaks::Section, keys::Tweaks::AllowMacroAddressesInMacro, false);
}

bool TMainForm::EmulationDimMemoryTweak() const
{
    return Settings().ReadBool(keys::Tweaks::Section, keys::Tweaks::EmulationDimMemoryTweak, false);
}

} // namespace lumidor
