/*
 * Builds the program's parts, joins them by callbacks and takes them down in a fixed order. The
 * constructor sets up settings, log, macro runner, interface-memory host, controller and house;
 * Start then adds speech, the web server, the update checker and the power handling, and Connect
 * opens the gateway. Stop ends the workers before the destructor frees the objects they use. Many
 * methods only forward to the gateway, image or house; they look it up at each call, because the
 * controller can be replaced, and do nothing or give a default when there is none.
 */
#include "program/program_core.h"

#include "platform/data_folder.h"
#include "program/controller_host.h"
#include "program/house_commands.h"
#include "program/interface_memory_host.h"
#include "program/pc_macro_status.h"
#include "program/program_prompt.h"
#include "program/program_view.h"
#include "program/speech/speech.h"
#include "program/speech/speech_output.h"
#include "program/speech/speech_recognizer.h"
#include "program/update_check.h"
#include "program/build_settings.h"
#include "program/wake_on_lan.h"
#include "program/web/web_control_host.h"
#include "program/web/web_server.h"

#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/network_server.h"
#include "comm/services.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/time_zone.h"
#include "comm/tray_updates.h"
#include "comm/version.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/house_network.h"
#include "house/house_settings.h"
#include "house/macro_runner.h"
#include "house/macros.h"
#include "house/my_sun_time.h"
#include "platform/clock_change.h"
#include "platform/desktop_integration.h"
#include "platform/power_events.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QThread>

#include <cmath>

namespace lumidor {

// The web control's way into the program. It keeps the controller object it was started with:
// the web server is stopped before that one goes, and the connection threads read it.
class TProgramWebHost final : public IWebControlHost
{
public:
    TProgramWebHost(TProgramCore &core, IProgramView *view, TX10_Gateway *gateway)
        : m_core(core), m_view(view), m_gateway(gateway)
    {
    }

    THouse *House() const override { return m_core.House(); }
    bool CommandEnabled(TProgramCommand command) const override
    {
        // Computed anew at each call, so a web request is judged by the controller and macros of
        // that moment.
        return m_core.CommandEnabling().Enabled(command);
    }
    TStatusBarState Status() const override { return m_core.Status(); }
    QImage Icon(TWebIcon icon) const override { return m_view != nullptr ? m_view->Icon(icon) : QImage(); }
    QImage DevicePicture(const TDevice &device) const override
    {
        const QImage own = device.ShownImage();
        // The device's own picture goes first and the view's default for its type second. Without
        // a view the null image is returned, so callers must expect one.
        return own.isNull() && m_view != nullptr ? m_view->DefaultPicture(device.DeviceType) : own;
    }
    IMacroShell &MacroShell() override { return m_core.Shell(); }
    TX10_Gateway *Gateway() const override { return m_gateway; }
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro) override
    {
        m_core.Shell().ExecuteMacro(std::move(macro), QString(), TMacroHead::Now);
    }

private:
    TProgramCore &m_core;
    IProgramView *m_view;
    TX10_Gateway *m_gateway;
};

// ---- Creation and the end ------------------------------------------------------------------------

TProgramCore::TProgramCore(TProgramOptions options, IProgramPrompt &prompt)
    : m_options(std::move(options)), m_prompt(prompt)
{
    // What the workers post reaches this program from here on.
    m_notices = std::make_unique<TWorkerNotices>(static_cast<IWorkerNoticeHost &>(*this), m_prompt);
    SetMessageReceiver(m_notices.get());
    QDir().mkpath(DataFolder());
    // The settings first: everything below reads them.
    if (!SettingsExist())
        CreateSettings();
    m_localAddress = std::make_shared<TLocalAddress>(GetLocalIPAddress());
    // A copy of the setting that the controller's callback reads with load(), without going to the
    // settings. SetSerialRing keeps the two equal.
    m_serialRing = Settings().Read(keys::MainWindow::SerialRing);
    // The build's update server unless the options name one.
    if (!m_options.UpdateServer)
        m_options.UpdateServer = UpdateServerBaseUrl();
    if (!m_options.Pages)
        m_options.Pages = TProgramPages{HomePageUrl(), CommunityPageUrl(), SupportMailAddress()};
    // Logging: the file when wanted. The pending list exists from the start.
    if (Settings().Read(keys::Logging::SaveLogToFile))
        lumidor::StartLogFile();
    m_startTime = Now();
    // TDateTime counts days, so 365.0 goes back one year.
    m_statesEstimatedUntil = TInterfaceMemoryHost::LastEepromDownload(Now() - 365.0);

    m_macroRunner = std::make_unique<TMacroRunner>(Shell());
    m_macroRunner->OnCountsChanged = [this](int shown, int hidden) {
        // Told even while the program stops, so that the keep-awake request is released when the
        // last macro ends. It is null until CreatePowerHandling has run. The signal and the status
        // below are left out during the stop.
        if (m_pcMacroStatus)
            m_pcMacroStatus->UpdatePCMacroStatus(shown, hidden);
        if (m_stopping)
            return;
        emit ActionsChanged();
        UpdateStatus();
    };

    // The callbacks look their objects up when they are called. At this point neither the
    // controller nor the house exists, and the controller can be another one later, so pointers
    // taken here would be null or go stale.
    TInterfaceMemoryWiring memory;
    memory.Gateway = [this] { return Gateway(); };
    memory.House = [this]() -> const THouse * { return m_house; };
    // Must return a reference, so NoMacroController() stands in while there is no house
    // controller.
    memory.MacroController = [this]() -> IMacroController & {
        return HouseController() ? HouseController()->Macros() : NoMacroController();
    };
    memory.MacroShell = &Shell();
    memory.MacroRunner = [this] { return m_macroRunner.get(); };
    memory.LocalIPAddress = [this] { return LocalIP(); };
    memory.RefreshDevices = [this] { RefreshDevices(); };
    memory.RefreshSyncIndicator = [this] { UpdateStatus(); };
    memory.Quiet = [this] { return Quiet(); };
    memory.SunChartChanged = [this] { emit SunChartChanged(); };
    m_memoryHost = std::make_unique<TInterfaceMemoryHost>(std::move(memory));

    AddToLog(QStringLiteral("Starting Lumidor"));
    RefreshTimeZoneInfo();
    m_memoryHost->CreateImageBuilder();

    // The status follows the controller turning active or inactive or being replaced.
    connect(this, &TProgramCore::InterfaceActionsChanged, this, [this] {
        // While there is no gateway, the panels keep what they last showed.
        if (Gateway())
            UpdateStatus();
    });
    TControllerHost::MigrateControllerSetting();
    CreateControllerHost();
    m_controller->Create();

    m_document = std::make_unique<THouseDocument>(static_cast<IHouseDocumentHost &>(*this), m_prompt);
    // Points into the document, which owns the house; it must be cleared before the document goes.
    m_house = &m_document->House();
    // The house gets its shell and data folder before Wire passes it to the controller and its
    // devices are registered.
    m_house->SetShell(&Shell());
    m_house->SetDataFolder(DataFolder());
    m_controller->Wire(m_house);
    m_houseCommands = std::make_unique<THouseCommands>(static_cast<IHouseCommandHost &>(*this));
}

TProgramCore::~TProgramCore()
{
    // Does nothing when the program was stopped before; otherwise it makes sure that the workers
    // have ended before anything they use is freed.
    Stop();
    if (m_speech && m_speech->Listening())
        m_speech->StopSpeechRecognition();
    // Its threads were joined in StopController. Code that can still run after this, such as
    // Status and CommandConditions, tests the pointer and counts no macros.
    m_macroRunner.reset();
    // The controller lets go of the image builder, so the builder goes here.
    if (TX10_Gateway *gateway = Gateway())
        gateway->SetInterfaceMemory(nullptr);
    m_memoryHost->FreeImageBuilder();
    // The house forgets the program and the controller, and goes before them.
    m_house->SetShell(nullptr);
    m_controller->Free(m_house);
    // Cleared before the document is destroyed, so that a late callback such as RefreshDevices
    // finds no house instead of a dangling pointer.
    m_house = nullptr;
    m_document.reset();
    m_memoryHost.reset();
    m_speech.reset();
    m_updateChecker.reset();
    // Its destructor gives back a keep-awake request that is still held.
    m_pcMacroStatus.reset();
    AddToLog(QStringLiteral("Exiting Lumidor"));
}

QString TProgramCore::DataFolder()
{
    return ProgramDataFolder();
}

void TProgramCore::CreateControllerHost()
{
    // These callbacks stay with the controller host for its whole life, across a change of
    // controller. Some can come from a controller's own thread, which is why ServerStartFailed and
    // ShowError pass their boxes on to the main thread.
    TControllerHostWiring w;
    w.RefreshDevices = [this] { RefreshDevices(); };
    w.StatusChanged = [this] { UpdateStatus(); };
    w.EepromStatus = [this] { UpdateStatus(); };
    w.ClockCheck = [this] { CheckInterfaceClock(); };
    w.ShowBalloon = [this](const QString &text) { QueueBalloon(text); };
    w.Say = [this](const QString &text) { QueueSpeech(text); };
    w.UpdateInterfaceActions = [this] { InterfaceChanged(); };
    w.StopRunningShownPCMacros = [this] { StopRunningShownPCMacros(); };
    w.ServerStartFailed = [this] { ServerStartFailed(); };
    w.SerialRing = [this] { return m_serialRing.load(); };
    w.ProgressLine = [this](const QString &line) { emit ProgressLineAdded(line); };
    w.ProgressPosition = [this](int position) { emit ProgressPositionChanged(position); };
    w.ShowError = [this](const QString &text) { ShowError(text); };
    // A source given in the options goes before the memory host's own.
    w.InterfaceMemory = [this] {
        return m_options.InterfaceMemory ? m_options.InterfaceMemory : m_memoryHost->InterfaceMemory();
    };
    // Once the stop has begun the file is not opened and the sender gets false.
    w.OpenReceivedFile = [this](const QString &fileName) {
        return !m_stopping && m_document->OpenReceivedFile(fileName);
    };
    w.AssignImage = [this](THouseCode house, TUnitCode unit, bool isOn, const QByteArray &jpeg) {
        if (!m_stopping && m_house != nullptr)
            AssignReceivedImage(*m_house, house, unit, isOn, jpeg);
    };
    w.DefaultPicture = [this](TUnitType type) {
        return m_view != nullptr ? m_view->DefaultPicture(type) : QImage();
    };
    w.DataFolder = DataFolder();
    w.ActiveHomeSdk = m_options.ActiveHomeSdk;
    w.ConfigureController = m_options.ConfigureController;
    w.ConfigureServer = m_options.ConfigureServer;
    w.ConfigureClient = m_options.ConfigureClient;
    m_controller = std::make_unique<TControllerHost>(std::move(w), m_localAddress);
}

void TProgramCore::Start()
{
    FollowControllerEditing();
    CreateSpeech();
    CheckSync();
    // Only a direct controller gets a web server at the start, and only when the setting asks for
    // one.
    if (Gateway() && Gateway()->IsDirect() && Settings().Read(keys::WebServer::Enabled))
        StartWebServer();
    AddToLog(LogLocation());
    CreateUpdateChecker();
    // From here on the computer's sleep waits for the suspend steps, as the handler takes its
    // delay when it is built; the objects those steps reach through this class already exist.
    CreatePowerHandling();
}

void TProgramCore::Connect()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->Connect();
    emit ActionsChanged();
}

void TProgramCore::Stop()
{
    if (m_stopping)
        return;
    // Set before any of the waiting below, so that callbacks arriving meanwhile start nothing new:
    // Execute refuses, UpdateStatus returns and received files are not opened. It is not set back,
    // so a stopped program cannot be started again.
    m_stopping = true;
    // No sleep waits for a program that ends; an interface-memory operation ends before the
    // controller does.
    m_power.reset();
    WaitForInterfaceMemory();
    // Before the controller, because the web host keeps the plain gateway pointer it was given and
    // its connection threads use it.
    StopWebServer();
    StopController();
    MainThread::Forget(this);
}

// Shared by Stop and FreeController. In the second case the program goes on running with another
// controller, so this method must leave m_stopping alone.
void TProgramCore::StopController()
{
    // Every worker first: the computer-side macros, the controller's outgoing and reader threads,
    // its network server's connections. Nothing below may be used by a thread once they are
    // joined.
    m_macroRunner->StopAndWait(TPCMacroKind::All);
    if (TX10_Gateway *gateway = Gateway()) {
        gateway->SetActive(false);
        gateway->Disconnect();
    }
    m_controller->StopNetwork();
}

void TProgramCore::InterfaceChanged()
{
    // The house is switched first, so that whoever receives the signal already sees the right
    // editing state.
    FollowControllerEditing();
    emit InterfaceActionsChanged();
}

void TProgramCore::FollowControllerEditing()
{
    // Also guards m_document: the controller can report a change while the constructor has not
    // made the document yet, and m_house is null as long as that is so.
    if (m_house == nullptr || Gateway() == nullptr)
        return;
    if (m_document->DocumentMode())
        m_house->EnableEditing();
    else
        m_house->DisableEditing();
}

TRoom *TProgramCore::ActiveRoom() const
{
    return m_view != nullptr ? m_view->ActiveRoom() : nullptr;
}

bool TProgramCore::Quiet() const
{
    // A document being read asks after every device; the open checks once when it is complete.
    return m_stopping || (m_document && m_document->Loading());
}

void TProgramCore::CreateSpeech()
{
    // Here and in CreatePowerHandling, a factory in the options replaces the real service, and the
    // default is built only when none is given.
    std::unique_ptr<ISpeechOutput> output =
        m_options.SpeechOutput ? m_options.SpeechOutput() : std::make_unique<TQtSpeechOutput>();
    TSpeech::TRecognizerFactory recognizer = m_options.SpeechRecognizer
                                                 ? m_options.SpeechRecognizer
                                                 : TSpeech::TRecognizerFactory(&CreateSpeechRecognizer);
    // The house is passed as a callback, since m_house becomes null before the speech object is
    // freed.
    m_speech =
        std::make_unique<TSpeech>([this] { return m_house; }, std::move(output), std::move(recognizer));
    // A spoken command goes through Execute and so through the same enabling test as a click.
    m_speech->ExecuteCommand = [this](TProgramCommand command) { Execute(command); };
    m_speech->ShowError = [this](const QString &text) { m_prompt.Tell(TPromptKind::Error, text); };
    // The setting is handed over first and the state then asked back from the speech object, so
    // listening starts only if that object reports recognition as on.
    m_speech->SetSpeechRecognition(Settings().Read(keys::Speech::SpeechRecognition));
    if (m_speech->SpeechRecognition())
        m_speech->StartSpeechRecognition();
}

void TProgramCore::CreateUpdateChecker()
{
    TUpdateChecker::TOptions options;
    options.BaseUrl = UpdateServer();
    options.CurrentVersion = ProgramVersion().Version;
    options.ShowUpdateBox = [this](const QString &message, bool downloadEnabled, const QString &offered) {
        emit UpdateBoxRequested(message, downloadEnabled, offered);
    };
    m_updateChecker = std::make_unique<TUpdateChecker>(std::move(options));
    m_updateChecker->StartTimer();
}

void TProgramCore::CreatePowerHandling()
{
    std::unique_ptr<IKeepAwake> keepAwake =
        m_options.KeepAwake ? m_options.KeepAwake() : std::unique_ptr<IKeepAwake>(CreateLogindKeepAwake());
    // Starts with both counts at zero and sleep allowed; the macro runner's next count change
    // brings it up to date.
    m_pcMacroStatus = std::make_unique<TPCMacroStatus>(std::move(keepAwake));
    std::unique_ptr<IPowerEvents> events = m_options.PowerEvents
                                               ? m_options.PowerEvents()
                                               : std::unique_ptr<IPowerEvents>(CreateLogindPowerEvents());
    std::unique_ptr<IClockChanges> clock = m_options.ClockChanges
                                               ? m_options.ClockChanges()
                                               : std::unique_ptr<IClockChanges>(new TClockChangeWatcher());
    m_power = std::make_unique<TPowerEventHandler>(static_cast<IPowerEventHost &>(*this), std::move(events),
                                                   std::move(clock));
}

// ---- The services ----------------------------------------------------------------------------------

TX10_Gateway *TProgramCore::Gateway() const
{
    // Null while the controller host does not exist yet, or while it has no gateway, so every
    // caller must test the result. The accessors below follow the same rule.
    return m_controller ? m_controller->Gateway() : nullptr;
}

TGatewayHouseController *TProgramCore::HouseController() const
{
    return m_controller ? m_controller->HouseController() : nullptr;
}

TNetworkServer *TProgramCore::NetworkServer() const
{
    return m_controller ? m_controller->NetworkServer() : nullptr;
}

TEeprom *TProgramCore::Eeprom() const
{
    return m_memoryHost ? m_memoryHost->Eeprom() : nullptr;
}

TMySunTime *TProgramCore::SunTime() const
{
    return m_memoryHost ? m_memoryHost->SunTime() : nullptr;
}

TOptionsTargets TProgramCore::OptionsTargets()
{
    TOptionsTargets t;
    // All targets are plain pointers, most of them to this object in its different roles, so the
    // result must not be used after the program object is gone.
    t.Settings = &Settings();
    t.Controller = this;
    t.Servers = this;
    t.Memory = this;
    t.Program = this;
    t.Desktop = &DesktopIntegration();
    t.ProgramPath = ProgramPath();
    return t;
}

// ---- The status ---------------------------------------------------------------------------------

TStatusBarState TProgramCore::Status() const
{
    TStatusBarState s = ControllerStatus(Gateway(), NetworkServer(), Eeprom());
    s.InterfaceClockDifference = m_interfaceClockDifference;
    s.ShownClockSeconds = m_shownClockSeconds;
    // A controller without house functions leaves panel 3 as it is.
    s.ShownActiveHouse = m_statusBar[StatusPanels::ActiveHouse].Text;
    s.ShownPCMacros = m_macroRunner ? m_macroRunner->ShownCount() : 0;
    return s;
}

void TProgramCore::UpdateStatus()
{
    if (m_stopping)
        return;
    // Status() reads the active-house text from the old m_statusBar before the assignment replaces
    // it; that is how the panel keeps its text when the controller has nothing new for it.
    m_statusBar = PresentStatusBar(Status());
    emit StatusUpdated();
}

// ---- What the program does ---------------------------------------------------------------------------

void TProgramCore::CheckInterfaceClock()
{
    TX10_Gateway *gateway = Gateway();
    // Without an active controller that has a clock there is nothing to compare, so the shown
    // difference is cleared and not left at an old value.
    if (!gateway || !gateway->Active() || !gateway->HasCapability(TInterfaceCapability::capInterfaceClock)) {
        m_shownClockSeconds.reset();
        UpdateStatus();
        return;
    }
    // The computer's time is converted first, so that both sides of the comparison are in the
    // controller's time.
    const TDateTime pcTime = LocalToInterfaceTime(Now());
    const TInterfaceStatus status = gateway->InterfaceStatus();
    int year = 0, month = 0, day = 0;
    DecodeDate(pcTime, year, month, day);
    // Starts equal to the computer's time: if the controller's reading cannot be used, the
    // difference is 0 and no clock is set because of it.
    TDateTime interfaceTime = pcTime;
    TDateTime date = 0;
    TDateTime time = 0;
    // The controller reports a day of the year but no year, so the computer's year is taken. Day 0
    // and hours, minutes or seconds out of range leave the starting value in place.
    if (status.InterfaceDayOfYear >= 1 && TryEncodeDate(year, 1, 1, date) &&
        TryEncodeTime(status.InterfaceHour, status.InterfaceMinute, status.InterfaceSecond, 0, time)) {
        // Day 1 is 1 January, hence the minus 1: day 60 is 1 January plus 59 days, which is 1
        // March in a common year and 29 February in a leap year.
        const TDateTime candidate = date + (status.InterfaceDayOfYear - 1) + time;
        int y = 0, m = 0, d = 0;
        DecodeDate(candidate, y, m, d);
        // Day 366 in a common year would land on 1 January of the next year; such a reading is
        // dropped.
        if (y == year)
            interfaceTime = candidate;
    }
    // In days, and positive when the controller's clock is ahead. Status passes the signed value
    // on.
    m_interfaceClockDifference = interfaceTime - pcTime;
    // Adjusting needs both a difference large enough to purge the timers and the user's setting;
    // if either is missing, the difference is only shown.
    if (THouseCommands::PurgeTimers(m_interfaceClockDifference) &&
        Settings().Read(keys::Window::AutoAdjustTime)) {
        // The panel keeps what it showed.
        gateway->QueueSetInterfaceClock({.TimerPurge = true});
        AddToLog(QStringLiteral("Time on ") + gateway->InterfaceName() +
                 QStringLiteral(" adjusted to PC time, since time difference was too big"));
        // The controller's timers were purged: the computer's own are planned again.
        TimersChanged();
    } else {
        // Days to seconds without the sign: 0.25 day either way gives 21600.
        m_shownClockSeconds = std::fabs(m_interfaceClockDifference) * 86400.0;
    }
    UpdateStatus();
}

void TProgramCore::CheckSync()
{
    if (m_memoryHost)
        m_memoryHost->CheckSync();
}

void TProgramCore::TimersChanged()
{
    if (m_memoryHost)
        m_memoryHost->TimersChanged();
}

void TProgramCore::EstimateStates()
{
    // The moment up to which the states were estimated is kept, as Resume starts its own estimate
    // from there after a sleep.
    if (m_memoryHost)
        m_statesEstimatedUntil = m_memoryHost->EstimateStates();
}

void TProgramCore::RefreshDevices()
{
    if (m_house != nullptr)
        m_house->UpdateAllDevices();
}

QString TProgramCore::LocalIP() const
{
    return m_localAddress->Get();
}

void TProgramCore::SetSerialRing(bool on)
{
    m_serialRing = on;
    Settings().Write(keys::MainWindow::SerialRing, on);
    // An inactive controller is not told, but the flag and the setting above hold the choice all
    // the same.
    if (TX10_Gateway *gateway = Gateway(); gateway && gateway->Active())
        gateway->QueueSerialRing(on);
}

void TProgramCore::StopRunningShownPCMacros()
{
    if (m_macroRunner)
        m_macroRunner->StopPCMacroThreads(TPCMacroKind::Shown);
}

bool TProgramCore::StartWebServer()
{
    // A running server is kept as it is and counts as success; to apply changed options it must be
    // stopped first.
    if (m_webServer)
        return true;
    if (!Gateway())
        return false;
    // Made before the server, which is built on a reference to it, and bound to the current
    // gateway. The web server therefore has to be stopped before the controller is replaced.
    m_webHost = std::make_shared<TProgramWebHost>(*this, m_view, Gateway());
    // The settings come first, then the program's folder and pages; the hook from the options runs
    // last and can change any of them.
    TWebServerOptions options = WebServerOptionsFromSettings();
    options.PageFolder = DataFolder();
    options.Pages = Pages();
    if (m_options.ConfigureWebServer)
        m_options.ConfigureWebServer(options);
    auto server = std::make_shared<TWebServer>(*m_webHost, options);
    server->SetStartFailedHandler([this] { m_prompt.Tell(TPromptKind::Error, WebServerStartFailedText); });
    // The server is kept only once it has started, so m_webServer alone tells whether one is
    // running.
    if (server->Start())
        m_webServer = std::move(server);
    else
        m_webHost.reset();
    return m_webServer != nullptr;
}

void TProgramCore::StopWebServer()
{
    // The server goes before the host, which its connections use until they have ended.
    m_webServer.reset(); // logs "Stopping web server" and waits for every connection
    m_webHost.reset();
}

void TProgramCore::UpdateGrammar()
{
    // A document being read marks itself changed many times; the grammar is built once when
    // reading has ended (the change mark that follows it, or the empty house after a failure).
    if (m_speech && m_house != nullptr && !m_document->Loading())
        m_speech->UpdateGrammar();
}

void TProgramCore::WakeUpServer()
{
    TWakeOnLan([](const QString &line) { AddToLog(line); }, m_options.WakeOnLanBroadcastAddress)
        .WakeUpServer();
}

// ---- The commands ----------------------------------------------------------------------------------

TCommandConditions TProgramCore::CommandConditions() const
{
    // Without a gateway the defaults stay: no controller, not active, no capabilities. Only the
    // macro stop can then be enabled.
    TCommandConditions c;
    if (TX10_Gateway *gateway = Gateway()) {
        c.HasController = true;
        c.Capabilities = gateway->Capabilities();
        c.Active = gateway->Active();
    }
    c.ShownPCMacros = m_macroRunner ? m_macroRunner->ShownCount() : 0;
    return c;
}

// Returns false when the command is not enabled and, for Clear and Download, when the operation
// was not started. Only Relay and SerialRing use `on`.
bool TProgramCore::Execute(TProgramCommand command, bool on)
{
    // The enabling is taken now, as a click's action is brought up to date before it runs.
    if (m_stopping || !CommandEnabling().Enabled(command))
        return false;
    using C = TProgramCommand;
    // The command table decides what is house-wide, so a new command of that kind needs a table
    // row but no case below.
    if (const auto function = HouseFunction(command)) {
        m_houseCommands->ActiveHouseFunction(function->first, function->second);
        return true;
    }
    switch (command) {
    case C::HailRequest:
        m_houseCommands->HailRequest();
        break;
    case C::StatusRequest:
        m_houseCommands->StatusRequest();
        break;
    case C::SetClock:
        m_houseCommands->SetClock();
        break;
    case C::Relay:
        m_houseCommands->Relay(on);
        break;
    case C::NewBatteriesPlaced:
        m_houseCommands->NewBatteriesPlaced();
        break;
    case C::SerialRing:
        SetSerialRing(on);
        break;
    case C::Clear:
        // The result comes from the start itself, so a "no" to the question gives false.
        return StartInterfaceMemory(TInterfaceMemoryOperation::Clear,
                                    QStringLiteral("Do you want to clear the interface?"));
    case C::Download:
        return StartInterfaceMemory(TInterfaceMemoryOperation::Download,
                                    QStringLiteral("Do you want to download the timers and macros?"));
    case C::StopRunningShownPCMacros:
        AddToLog(QStringLiteral("Stopping all running PC macros"));
        StopRunningShownPCMacros();
        break;
    default:
        // The house-wide functions were sent above.
        break;
    }
    return true;
}

// ---- The interface memory ----------------------------------------------------------------------------

bool TProgramCore::StartInterfaceMemory(TInterfaceMemoryOperation operation, const QString &question)
{
    TX10_Gateway *gateway = Gateway();
    // One operation at a time. A finished one stays in m_memoryOperation until the next start or
    // WaitForInterfaceMemory, so the test asks whether it has finished and not merely whether it
    // exists.
    if (gateway == nullptr || m_stopping || (m_memoryOperation && !m_memoryOperation->Finished()))
        return false;
    if (!m_prompt.Confirm(question))
        return false;
    // Joins and frees the previous thread object before its place is taken.
    WaitForInterfaceMemory();
    m_memoryOperation = std::make_unique<TInterfaceMemoryThread>(operation, *gateway);
    // Set before Start(), so that even a very short operation finds it when it ends.
    m_memoryOperation->AfterOperation = [this] {
        CheckSync();
        emit InterfaceMemoryDone();
    };
    m_memoryOperation->Start();
    return true;
}

void TProgramCore::WaitForInterfaceMemory()
{
    // Blocks until a running operation has ended; without one it returns at once.
    if (m_memoryOperation) {
        m_memoryOperation->WaitFor();
        m_memoryOperation.reset();
    }
}

void TProgramCore::ServerStartFailed()
{
    // The server has turned "Server" off; the box may be asked for from a controller's thread.
    auto tell = [this] { m_prompt.Tell(TPromptKind::Error, ServerStartFailedText); };
    // On the main thread the box opens at once. From another thread the call is queued, so that
    // thread goes on without waiting for the user to close the box.
    if (QThread::currentThread() == thread())
        tell();
    else
        QMetaObject::invokeMethod(this, tell, Qt::QueuedConnection);
}

// Qt runs the call directly when already on this object's thread and queues it otherwise. The text
// is captured by value because the caller's string may be gone by the time the box opens.
void TProgramCore::ShowError(const QString &text)
{
    // A driver's connect from another thread gets its box from the main thread's event loop.
    QMetaObject::invokeMethod(this, [this, text] { m_prompt.Tell(TPromptKind::Error, text); });
}

// ---- What the workers tell the program -------------------------------------------------------------

void TProgramCore::QueueBalloon(const QString &text)
{
    m_notices->QueueBalloon(text);
}

void TProgramCore::QueueSpeech(const QString &text)
{
    m_notices->QueueSpeech(text);
}

QStringList TProgramCore::ShownBalloons() const
{
    return m_notices->ShownBalloons();
}

void TProgramCore::SetConnectionsChangedProc(std::function<void()> proc)
{
    m_notices->SetConnectionsChangedProc(std::move(proc));
}

void TProgramCore::ClearConnectionsChangedProc()
{
    m_notices->ClearConnectionsChangedProc();
}

void TProgramCore::Speak(TLockedTexts &texts)
{
    if (m_speech)
        m_speech->WMSpeak(texts.Lock, texts.Texts);
    else
        texts.Take(); // no voice yet or any more
}

void TProgramCore::SetControllerActive(bool active)
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->SetActive(active);
}

void TProgramCore::RaiseThreadError()
{
    // Takes the error, so it is handled here once; without one nothing happens.
    const std::optional<QString> text = TakeThreadError();
    if (!text)
        return;
    // A crash handler takes over completely: the log line, the exit code and the end of the
    // program below are then left out.
    if (m_crashHandler) {
        m_crashHandler(*text);
        return;
    }
    AddToLog(*text);
    QTextStream(stderr) << *text << '\n';
    // Kept in addition to the exit() call below, which has no effect while Qt's event loop is not
    // running.
    m_exitCode = 1;
    // Sent before exit(), while receivers can still act in a running program.
    emit Ending();
    QCoreApplication::exit(1);
}

void TProgramCore::CheckForUpdate()
{
    if (m_updateChecker)
        m_updateChecker->CheckForUpdateActionExecute();
}

bool TProgramCore::OptionsShown() const
{
    return m_view != nullptr && m_view->OptionsShown();
}

// ---- The house's services --------------------------------------------------------------------------

bool TProgramCore::ShowTrayUpdates() const
{
    return TrayUpdatesShown();
}

bool TProgramCore::Ask(const QString &question)
{
    return m_prompt.Confirm(question);
}

void TProgramCore::ShowMessage(TMessageKind kind, const QString &text, bool centered)
{
    m_prompt.Tell(kind == TMessageKind::Error ? TPromptKind::Error : TPromptKind::Information, text,
                  centered);
}

void TProgramCore::ExecuteMacro(std::unique_ptr<TMacroActionList> macro, const QString &source,
                                TMacroHead head)
{
    TGatewayHouseController *controller = HouseController();
    // Without a controller the macro is dropped; this method owns it, so it is freed on return.
    if (!macro || !controller)
        return;
    // Started with the origin Shown, the one for macros the user is meant to see.
    macro->Execute(controller->Macros(), m_macroRunner.get(), source, head, TMacroOrigin::Shown);
}

bool TProgramCore::AllowMacroAddressesInMacro() const
{
    return ReadAllowMacroAddressesInMacro();
}

bool TProgramCore::EmulationDimMemoryTweak() const
{
    return ReadEmulationDimMemoryTweak();
}

// ---- Sleep and clock changes -----------------------------------------------------------------------

void TProgramCore::DisconnectController()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->Disconnect();
}

bool TProgramCore::HasInterfaceMemory() const
{
    // False without a gateway; Resume then leaves the device estimate out after a sleep.
    return Gateway() && Gateway()->HasCapability(TInterfaceCapability::capInterfaceMemory);
}

void TProgramCore::ClearAllAddressedUnits()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->ClearAllAddressedUnits();
}

void TProgramCore::ResetChangeTimes()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->ResetChangeTimes();
}

void TProgramCore::StopPCTimer()
{
    if (TEeprom *eeprom = Eeprom())
        eeprom->StopPCTimer();
}

void TProgramCore::SetNextPCTimer(TDateTime from)
{
    // Here and in the methods around it, a missing image means that there are no computer-run
    // timers to plan or stop.
    if (TEeprom *eeprom = Eeprom())
        eeprom->SetNextPCTimer(from);
}

void TProgramCore::EstimateDeviceStatus(TDateTime from, TDateTime to)
{
    if (TEeprom *eeprom = Eeprom())
        eeprom->EstimateDeviceStatus(from, to);
}

void TProgramCore::RefreshTimeZone()
{
    RefreshTimeZoneInfo();
}

void TProgramCore::ResumeUpdateCheck()
{
    if (m_updateChecker)
        m_updateChecker->Resumed();
}

// ---- Applying the options: the controller ---------------------------------------------------------

TInterfaceCapabilities TProgramCore::Capabilities() const
{
    return Gateway() ? Gateway()->Capabilities() : TInterfaceCapabilities{};
}

void TProgramCore::SetActiveHouse(THouseCode house)
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->SetActiveHouse(house);
}

void TProgramCore::QueueHailRequest()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->QueueHailRequest();
}

THouseCode TProgramCore::MonitoredHouse() const
{
    // Gives A without a controller, so the options always have a valid house code to work with.
    return Gateway() ? Gateway()->MonitoredHouse() : 'A';
}

void TProgramCore::SetMonitoredHouse(THouseCode house)
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->SetMonitoredHouse(house);
}

void TProgramCore::QueueSetInterfaceClock(TSetClockOptions options)
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->QueueSetInterfaceClock(options);
}

void TProgramCore::BroadcastMonitoredHouseCode()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->BroadcastMonitoredHouseCode();
}

THouseCode TProgramCore::PowerStripHouse() const
{
    return Gateway() ? Gateway()->PowerStripHouse() : 'A';
}

TUnitCode TProgramCore::PowerStripUnit() const
{
    return Gateway() ? Gateway()->PowerStripUnit() : TUnitCode(1);
}

void TProgramCore::SetPowerStrip(THouseCode house, TUnitCode unit)
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->SetPowerStrip(house, unit);
}

void TProgramCore::QueuePowerUpTimer(int powerUp, int powerDown)
{
    // Both values are narrowed to one byte, so callers must stay within 0 to 255; 256 would arrive
    // as 0.
    if (TX10_Gateway *gateway = Gateway())
        gateway->QueuePowerUpTimer(std::uint8_t(powerUp), std::uint8_t(powerDown));
}

void TProgramCore::BroadcastInterface()
{
    if (TX10_Gateway *gateway = Gateway())
        gateway->BroadcastInterface();
}

void TProgramCore::FreeController()
{
    // Every holder lets go before the controller goes (the web control was stopped by the
    // caller).
    StopController();
    // Comes after the workers have ended and before the pending messages are dropped, so that
    // messages posted while the old controller ended are caught as well.
    m_controller->Free(m_house);
    // A network client that went has said that its connection ended, or why its server refused
    // it; the controller that comes next must neither go inactive for it nor ask about it.
    DropPendingMessages({TPrivateMessage::ClientConnected, TPrivateMessage::ClientDisconnected,
                         TPrivateMessage::NotAuthorized, TPrivateMessage::ClientNewer,
                         TPrivateMessage::ClientOlder});
}

void TProgramCore::CreateController(TInterfaceKind kind, const QString &comPort, const QString &ipAddress)
{
    // Only makes the controller. FreeController belongs before it and RegisterAllDevices after it,
    // because the house is not handed over until Wire is called.
    m_controller->Create(kind, comPort, ipAddress);
}

void TProgramCore::RegisterAllDevices()
{
    // Wiring hands the house to the new controller, which registers every device with it.
    m_controller->Wire(m_house);
}

// ---- Applying the options: the servers, the interface memory and the rest ------------------------

bool TProgramCore::NetworkServerRunning() const
{
    return NetworkServer() && NetworkServer()->Running();
}

bool TProgramCore::StartNetworkServer()
{
    return m_controller->StartNetworkServer(m_house);
}

void TProgramCore::StopNetworkServer()
{
    m_controller->StopNetworkServer();
}

int TProgramCore::OptimizationLevel() const
{
    // Without an image the level reads as 0, which looks the same as a real level 0.
    return Eeprom() ? int(Eeprom()->OptimizationLevel()) : 0;
}

void TProgramCore::SetOptimizationLevel(int level)
{
    // The number is cast without a range test, so callers must pass a value of the enumeration.
    if (TEeprom *eeprom = Eeprom())
        eeprom->SetOptimizationLevel(TOptimizationLevel(level));
}

void TProgramCore::ReadLocation()
{
    if (TMySunTime *sun = SunTime())
        sun->ReadLocation();
}

void TProgramCore::StopHiddenPCMacros()
{
    // Waits for the macros of the computer-run timers; those the user started go on running.
    m_macroRunner->StopAndWait(TPCMacroKind::Hidden);
}

void TProgramCore::SetNextPCTimer()
{
    SetNextPCTimer(Now());
}

bool TProgramCore::CloseDocument()
{
    return m_document->CloseEdited();
}

void TProgramCore::SetUpdateCheckTimer(bool)
{
    // The timer reads "Check for updates", written before.
    if (m_updateChecker)
        m_updateChecker->StartTimer();
}

void TProgramCore::CheckInterfaceSupport()
{
    if (m_house != nullptr)
        m_house->CheckInterfaceSupport(true, false);
}

void TProgramCore::LayoutAllDevices()
{
    if (m_house != nullptr)
        m_house->LayoutAllDevices();
}

void TProgramCore::RefreshAll()
{
    // The controller's four callbacks: the clock check, the image's and the controller's status
    // panels, the devices.
    CheckInterfaceClock();
    UpdateStatus();
    RefreshDevices();
}

void TProgramCore::CheckMacroAddresses()
{
    if (m_house != nullptr)
        m_house->CheckMacroAddresses(true, false);
}

bool TProgramCore::SpeechRecognition() const
{
    // False as well before Start has made the speech object.
    return m_speech && m_speech->SpeechRecognition();
}

void TProgramCore::StartSpeechRecognition()
{
    if (m_speech) {
        // The wish is recorded before listening starts, and cleared before it ends in the method
        // below, so SpeechRecognition() already gives the new answer during the change. The
        // destructor only stops the listening.
        m_speech->SetSpeechRecognition(true);
        m_speech->StartSpeechRecognition();
    }
}

void TProgramCore::StopSpeechRecognition()
{
    if (m_speech) {
        m_speech->SetSpeechRecognition(false);
        m_speech->StopSpeechRecognition();
    }
}

void TProgramCore::SetRecognitionExclusive(bool exclusive)
{
    if (!m_speech)
        return;
    if (exclusive)
        m_speech->SetRecognitionExclusive();
    else
        m_speech->SetRecognitionNonExclusive();
}

bool TProgramCore::LogFileOpen() const
{
    return lumidor::SaveLogToFile();
}

void TProgramCore::StartLogFile()
{
    // The namespace is needed: a plain StartLogFile() would find this member and call itself
    // without end. The same holds for StopLogFile below.
    lumidor::StartLogFile();
}

void TProgramCore::StopLogFile()
{
    lumidor::StopLogFile();
}

void TProgramCore::SetDetailedLogging(bool detailed)
{
    // The running connections follow at once; everything else reads the setting when it logs.
    m_controller->SetDetailedLogging(detailed);
    if (m_webServer)
        m_webServer->SetDetailedLogging(detailed);
}

} // namespace lumidor

#include "moc_program_core.cpp"
