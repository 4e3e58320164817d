// The main window's options: the dialog opened from the Options action and the house code panels,
// applied through the window's parts (the controller host, the servers, the interface memory and
// sun times, speech and logging), and the two actions that reach other machines: the wake-up
// packet for a network client's server and the web control page in the browser.

#include "app/controller_host.h"
#include "app/file_association.h"
#include "app/interface_memory_host.h"
#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/options/options_applier.h"
#include "app/options/options_dialog.h"
#include "app/options/options_opening.h"
#include "app/speech.h"
#include "app/speech_engine.h"
#include "app/update/update_check.h"
#include "app/wake_on_lan.h"
#include "app/web_server.h"

#include "comm/log.h"
#include "comm/network_client.h"
#include "comm/network_server.h"
#include "comm/settings.h"
#include "house/eeprom.h"
#include "house/house.h"
#include "house/macro_runner.h"
#include "house/ui/house_page_control.h"
#include "platform/serial_port_list.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace lumidor {

// The running program as applying the options reaches it. It holds no state of its own: each call
// goes to the window's part that is there now.
class TMainFormOptionsHost final : public IOptionsController,
                                   public IOptionsServers,
                                   public IOptionsMemory,
                                   public IOptionsProgram
{
public:
    // Keeps a reference only, so the window must outlive this host.
    explicit TMainFormOptionsHost(TMainForm &form) : m_form(form) {}

    // One object fills all four roles, and the pointers handed out lead back to it. They are good
    // only while the host lives, which the dialog's apply callback ensures by sharing ownership.
    TOptionsTargets Targets()
    {
        TOptionsTargets t;
        t.Settings = &Settings();
        t.Controller = this;
        t.Servers = this;
        t.Memory = this;
        t.Program = this;
        t.Desktop = &DesktopIntegration();
        t.ProgramPath = ProgramPath();
        return t;
    }

    // ---- IOptionsController ----------------------------------------------------------------------
    TInterfaceCapabilities Capabilities() const override
    {
        // Without a controller the set is empty, so a caller that tests for a capability finds
        // none.
        return Gateway() ? Gateway()->Capabilities() : TInterfaceCapabilities{};
    }
    // With no controller the request is dropped without an error. The other setters and queue
    // calls of this group behave the same way, so a caller that needs to know must check for
    // itself.
    void SetActiveHouse(THouseCode house) override
    {
        if (Gateway())
            Gateway()->SetActiveHouse(house);
    }
    void QueueHailRequest() override
    {
        if (Gateway())
            Gateway()->QueueHailRequest();
    }
    // House 'A' is the answer when there is no controller, so it does not prove that 'A' is being
    // monitored. PowerStripHouse does the same, and PowerStripUnit falls back to unit 1.
    THouseCode MonitoredHouse() const override { return Gateway() ? Gateway()->MonitoredHouse() : 'A'; }
    void SetMonitoredHouse(THouseCode house) override
    {
        if (Gateway())
            Gateway()->SetMonitoredHouse(house);
    }
    void QueueSetInterfaceClock(bool batteryClear, bool monitoredStatusClear, bool timerPurge) override
    {
        // The three flags are passed by position and share one type, so swapping two of them would
        // still compile and send the wrong request.
        if (Gateway())
            Gateway()->QueueSetInterfaceClock({batteryClear, monitoredStatusClear, timerPurge});
    }
    void BroadcastMonitoredHouseCode() override
    {
        if (Gateway())
            Gateway()->BroadcastMonitoredHouseCode();
    }
    THouseCode PowerStripHouse() const override { return Gateway() ? Gateway()->PowerStripHouse() : 'A'; }
    TUnitCode PowerStripUnit() const override
    {
        return Gateway() ? Gateway()->PowerStripUnit() : TUnitCode(1);
    }
    void SetPowerStrip(THouseCode house, TUnitCode unit) override
    {
        if (Gateway())
            Gateway()->SetPowerStrip(house, unit);
    }
    void QueuePowerUpTimer(int powerUp, int powerDown) override
    {
        // Both values are cut to one byte and so must lie in 0 to 255; 300 would arrive as 44.
        if (Gateway())
            Gateway()->QueuePowerUpTimer(std::uint8_t(powerUp), std::uint8_t(powerDown));
    }
    void BroadcastInterface() override
    {
        if (Gateway())
            Gateway()->BroadcastInterface();
    }
    void FreeController() override
    {
        // Every holder lets go before the controller goes: the computer-side macros end (they
        // drive this controller), its threads are joined, its network server and the network
        // client's document are detached (the web control was stopped by the caller).
        if (m_form.m_macroRunner)
            m_form.m_macroRunner->StopAndWait(TPCMacroKind::All);
        if (TX10_Gateway *gateway = Gateway()) {
            gateway->SetActive(false);
            gateway->Disconnect();
        }
        // Here, unlike in the window's destructor, the house is still alive. It stays open and can
        // be wired to the next controller.
        m_form.m_controller->Free(m_form.House());
    }
    // Takes the choices as arguments, where the window's constructor calls Create without any. The
    // new controller does not know the house until RegisterAllDevices has run, so that call
    // belongs between this one and Connect.
    void CreateController(TInterfaceKind kind, const QString &comPort, const QString &ipAddress) override
    {
        m_form.m_controller->Create(kind, comPort, ipAddress);
    }
    void RegisterAllDevices() override
    {
        // Wiring hands the house to the new controller, which registers every device with it.
        m_form.m_controller->Wire(m_form.House());
    }
    void Connect() override
    {
        if (Gateway())
            Gateway()->Connect();
    }

    // ---- IOptionsServers ---------------------------------------------------------------------------
    bool NetworkServerRunning() const override
    {
        // The server object can exist without running, so both are tested, the pointer first.
        return m_form.NetworkServer() && m_form.NetworkServer()->Running();
    }
    bool StartNetworkServer() override { return m_form.m_controller->StartNetworkServer(m_form.House()); }
    void StopNetworkServer() override { m_form.m_controller->StopNetworkServer(); }
    // Unlike the network server, the web server counts as running as soon as its object exists.
    bool WebServerRunning() const override { return m_form.WebServer() != nullptr; }
    bool StartWebServer() override
    {
        // The start itself reports nothing here; success is read from whether a server object
        // exists afterwards.
        m_form.StartWebServer();
        return m_form.WebServer() != nullptr;
    }
    void StopWebServer() override { m_form.StopWebServer(); }

    // ---- IOptionsMemory -----------------------------------------------------------------------------
    int OptimizationLevel() const override
    {
        // Level 0 is also the answer when there is no interface memory.
        return m_form.Eeprom() ? int(m_form.Eeprom()->OptimizationLevel()) : 0;
    }
    void SetOptimizationLevel(int level) override
    {
        // The number is cast without a range check, so the caller must pass a value the
        // enumeration has.
        if (TEeprom *eeprom = m_form.Eeprom())
            eeprom->SetOptimizationLevel(TOptimizationLevel(level));
    }
    void CheckSync() override { m_form.CheckSync(); }
    void EstimateDeviceStatus() override
    {
        // Replaces the time the constructor took from the last download. Without a memory host the
        // old value stays.
        if (m_form.m_memoryHost)
            m_form.m_statesEstimatedUntil = m_form.m_memoryHost->EstimateStates();
    }
    void ReadLocation() override
    {
        if (TMySunTime *sun = m_form.MySunTime())
            sun->ReadLocation();
    }
    void StopHiddenPCMacros() override
    {
        // Waits only for the hidden macros and leaves the other kinds running, whereas
        // FreeController stops them all.
        if (m_form.m_macroRunner)
            m_form.m_macroRunner->StopAndWait(TPCMacroKind::Hidden);
    }
    void SetNextPCTimer() override
    {
        if (TEeprom *eeprom = m_form.Eeprom())
            eeprom->SetNextPCTimer(Now());
    }

    // ---- IOptionsProgram ------------------------------------------------------------------------------
    bool CloseDocument() override
    {
        // Like every action run by code: only while it is enabled (the document is edited here).
        m_form.UpdateActions();
        // A disabled Close action counts as success, since there is nothing to close. False can
        // therefore come only from the close action itself, and CloseQuery follows the same rule.
        if (!m_form.Action(TActionId::Close)->isEnabled())
            return true;
        return m_form.m_documents->CloseActionExecute();
    }
    void SetMinimizeToTray(bool toTray) override { m_form.SetMinimizeToTray(toTray); }
    void SetUpdateCheckTimer(bool) override
    {
        if (TUpdateChecker *checker = m_form.UpdateChecker())
            checker->StartTimer();
    }
    void StatusChanged() override { m_form.UpdateStatusBar(); }
    void UpdateInterfaceActions() override { m_form.UpdateInterfaceActions(); }
    void CheckInterfaceSupport() override
    {
        if (THouse *house = m_form.House())
            house->CheckInterfaceSupport(true, false);
    }
    void LayoutAllDevices() override
    {
        if (THouse *house = m_form.House())
            house->LayoutAllDevices();
    }
    void RefreshAll() override
    {
        m_form.CheckInterfaceClock();
        m_form.UpdateEepromStatus();
        m_form.UpdateStatusBar();
        m_form.RefreshDevices();
    }
    void CheckMacroAddresses() override
    {
        if (THouse *house = m_form.House())
            house->CheckMacroAddresses(true, false);
    }
    // Does the same as UpdateInterfaceActions above. The window's own UpdateActions is a different
    // method, the one CloseDocument calls.
    void UpdateActions() override { m_form.UpdateInterfaceActions(); }

    bool SpeechRecognition() const override
    {
        // Without a speech part this is false, the same answer as for recognition switched off.
        return m_form.Speech() && m_form.Speech()->SpeechRecognition();
    }
    void StartSpeechRecognition() override
    {
        if (TSpeech *speech = m_form.Speech()) {
            // The switch is set before recognition starts, and StopSpeechRecognition clears it
            // before stopping, so code that runs during either call already sees the new choice.
            speech->SetSpeechRecognition(true);
            speech->StartSpeechRecognition();
        }
    }
    void StopSpeechRecognition() override
    {
        if (TSpeech *speech = m_form.Speech()) {
            speech->SetSpeechRecognition(false);
            speech->StopSpeechRecognition();
        }
    }
    void SetRecognitionExclusive(bool exclusive) override
    {
        if (TSpeech *speech = m_form.Speech()) {
            if (exclusive)
                speech->SetRecognitionExclusive();
            else
                speech->SetRecognitionNonExclusive();
        }
    }

    bool LogFileOpen() const override { return lumidor::SaveLogToFile(); }
    // The namespace prefix is essential: a plain StartLogFile() would find this method itself and
    // recurse without end. The same holds for StopLogFile.
    void StartLogFile() override { lumidor::StartLogFile(); }
    void StopLogFile() override { lumidor::StopLogFile(); }
    void SetDetailedLogging(bool detailed) override
    {
        // The controller host gets the setting in every case, the web server only when there is
        // one.
        m_form.m_controller->SetDetailedLogging(detailed);
        if (TWebServer *web = m_form.WebServer())
            web->SetDetailedLogging(detailed);
    }
    void ShowError(const QString &text) override { CenteredMessageDlg(text, TMsgDlgType::mtError, mbOK); }

private:
    // Fetched again for each call and not kept, because FreeController and CreateController can
    // replace the controller while options are being applied. A stored pointer would then lead to
    // the freed one.
    TX10_Gateway *Gateway() const { return m_form.X10Gateway(); }

    TMainForm &m_form;
};

// Uses m_actions directly, so the actions must have been created before. The menu opens the dialog
// at page 0, while other callers of OptionsActionExecute can name a page.
void TMainForm::CreateOptionsActions()
{
    TMainActions &a = *m_actions;
    a.OnTriggered(TActionId::Options, [this] { OptionsActionExecute(0); });
    a.OnTriggered(TActionId::WakeUpServer, [this] { WakeUpServerActionExecute(); });
    a.OnTriggered(TActionId::WebControl, [this] { WebControlActionExecute(); });
}

// Prepares two bundles: the opening holds what is needed to read the stored options into an edit,
// and the context holds what the dialog calls while it is open. Showing it is left to the caller.
std::unique_ptr<TOptionsPagesDlg> TMainForm::CreateOptionsDialog(int page)
{
    // Shared, because the apply callback runs long after this function has returned and must still
    // find the host.
    auto host = std::make_shared<TMainFormOptionsHost>(*this);
    // A port list supplied in the window's options replaces the search of the machine's own ports.
    const QStringList ports = m_options.ComPorts ? m_options.ComPorts() : EnumComPorts();
    TOptionsOpening opening;
    // A machine without ports still gets a name to offer, the default one.
    opening.FirstComPort = ports.isEmpty() ? DefaultComPort : ports.first();
    opening.Desktop = &DesktopIntegration();
    opening.ProgramPath = ProgramPath();
    opening.RepairFileType = [] { return RepairFileTypeDialog(DesktopIntegration(), ProgramPath()); };
    // The host exists even without a controller, and its fallback answers such as 'A' would look
    // real. Passing null here tells the reader that there is no controller.
    opening.Controller = X10Gateway() ? host.get() : nullptr;
    opening.SpeechRecognition = Speech() && Speech()->SpeechRecognition();

    TOptionsDialogContext context;
    context.ComPorts = ports;
    context.FirstComPort = opening.FirstComPort;
    // A port counts as present when its name is an existing path, as "/dev/ttyS0" can be.
    context.PortExists = [](const QString &port) { return QFileInfo::exists(port); };
    // These two values are fixed when the dialog is built, output first and recognition second,
    // while the callbacks below look up the speech part at each call.
    context.Speech = {Speech() && Speech()->SpeechOutputOK(), Speech() && Speech()->RecognitionOK()};
    context.Voices = [this] {
        return Speech() && Speech()->Output() ? Speech()->Output()->Voices() : QStringList();
    };
    // False means either that there is no voice output or that the output refused the voice.
    context.SetVoice = [this](const QString &voice) {
        return Speech() && Speech()->Output() && Speech()->Output()->SetVoice(voice);
    };
    // The test phrase goes through the message pump like other speech, so it is dropped quietly if
    // no speech part exists when its turn comes.
    context.Say = [this](const QString &text) { QueueSpeech(text); };
    context.ScriptFolder = DataFolder();
    context.UpdateChecks = UpdateChecker() && UpdateChecker()->HasServer();

    // The dialog has the window as its parent and is owned by the returned pointer as well. That
    // pointer has to go first; Qt then takes the dialog off the parent's list, so it is not
    // deleted twice.
    auto dialog = std::make_unique<TOptionsPagesDlg>(
        this, ReadOptionsEdit(Settings(), opening), std::move(context),
        [host](TOptionsEdit &stored, TOptionsEdit &edited) {
            // Each apply builds its applier and targets afresh. Both edits are passed by
            // reference, so the applier can change what the dialog holds.
            return TOptionsApplier(host->Targets()).Apply(stored, edited);
        },
        page);
    dialog->setWindowIcon(Action(TActionId::Options)->icon());
    return dialog;
}

void TMainForm::OptionsActionExecute(int page)
{
    std::unique_ptr<TOptionsPagesDlg> dialog = CreateOptionsDialog(page);
    // Blocks until the dialog closes. The result is not needed, because changes are made through
    // the apply callback while it is open. Meanwhile the window is blocked, and event() keeps the
    // Exit action disabled.
    dialog->exec();
}

void TMainForm::WakeUpServerActionExecute()
{
    TWakeOnLan([](const QString &line) { AddToLog(line); }, m_options.WakeOnLanBroadcastAddress)
        .WakeUpServer();
}

void TMainForm::WebControlActionExecute()
{
    // The address depends on whether this instance is a network client. With no controller the
    // cast gives null, so the address is chosen as for an instance that is not a client.
    const QUrl url(WebControlUrlFromSettings(dynamic_cast<TX10_Network *>(X10Gateway()) != nullptr));
    // An opener supplied in the options takes the place of the desktop's browser.
    if (m_options.OpenUrl)
        m_options.OpenUrl(url);
    else
        QDesktopServices::openUrl(url);
}

} // namespace lumidor
