// What the house model asks of the main window (IHouseShell): questions, messages, the change
// mark, the image's sync check and the computer-side macro runs. An adapter over the window and
// its parts, so that the window itself is no house service.

#include "app/document_controller.h"
#include "app/main_form.h"

#include "comm/tray_updates.h"
#include "house/gateway_controller.h"
#include "house/house_settings.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "platform/ui/message_dlg.h"

namespace lumidor {

class TMainFormShell final : public IHouseShell
{
public:
    explicit TMainFormShell(TMainForm &form) : m_form(form) {}

    void SetModified() override { m_form.SetModified(true); }
    bool ShowTrayUpdates() const override { return TrayUpdatesShown(); }
    void ShowBalloon(const QString &text) override { m_form.QueueBalloon(text); }
    QString LocalIPAddress() const override { return m_form.m_localIP; }
    bool Ask(const QString &question) override
    {
        return CenteredMessageDlg(question, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
    }
    void ShowMessage(TMessageKind kind, const QString &text, bool centered) override
    {
        const TMsgDlgType type =
            kind == TMessageKind::Error ? TMsgDlgType::mtError : TMsgDlgType::mtInformation;
        // The window is always there to centre on, so both kinds of box are centred over it.
        Q_UNUSED(centered);
        CenteredMessageDlg(text, type, mbOK);
    }
    void ForceModified() override { m_form.Documents().ForceModified(); }
    void SetPicturesRenamed() override { m_form.Documents().SetPicturesRenamed(); }
    void CheckSync() override { m_form.CheckSync(); }
    void TimersChanged() override { m_form.TimersChanged(); }
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                      TMacroHead head) override
    {
        TGatewayHouseController *controller = m_form.HouseController();
        if (!macro || !controller)
            return;
        macro->Execute(controller->Macros(), m_form.m_macroRunner.get(), source, head, TMacroOrigin::Shown);
    }
    bool AllowMacroAddressesInMacro() const override { return ReadAllowMacroAddressesInMacro(); }
    bool EmulationDimMemoryTweak() const override { return ReadEmulationDimMemoryTweak(); }

private:
    TMainForm &m_form;
};

void TMainForm::CreateShell()
{
    m_shell = std::make_unique<TMainFormShell>(*this);
}

} // namespace lumidor
