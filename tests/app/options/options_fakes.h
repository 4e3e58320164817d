/*
 * Lets a test run the code that applies options against one object instead of a real controller,
 * servers, main window and desktop. Targets() hands that object out under five interfaces,
 * together with the installed settings. Commands append to one shared list, and those that start,
 * stop or switch something mostly change the field behind the matching query too, so a later step
 * of the same apply sees the result of an earlier one. Queries leave no entry. The settings must
 * be installed before Targets() is called and stay so while the calls run, since some of them read
 * or write Settings().
 */
#pragma once

// A running program as applying the options sees it: every call is recorded in order, and the
// controller, the servers and the desktop answer from plain fields the test sets.

#include "app/options/options_applier.h"
#include "app/options/options_target.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/desktop_integration.h"

#include <QStringList>

namespace lumidor::test {

// One object takes all five roles so that Calls holds a single sequence across them. The order
// between a server call and a controller call, for example, would be lost with a separate recorder
// for each interface.
class TRecordingProgram : public IOptionsController,
                          public IOptionsServers,
                          public IOptionsMemory,
                          public IOptionsProgram,
                          public IDesktopIntegration
{
public:
    // An entry is the method's name, followed by its arguments if they are recorded; a bool
    // appears as 1 or 0. Tests look for the literal text, so a changed format breaks them.
    QStringList Calls;
    TInterfaceKind Kind = TInterfaceKind::CM11A;
    THouseCode Monitored = 'A';
    THouseCode StripHouse = 'A';
    TUnitCode StripUnit = 1;
    bool ServerRunning = false;
    // Decides how the next start ends, while ServerRunning is the present state. With false here a
    // start is still recorded but leaves ServerRunning false.
    bool ServerStarts = true;
    bool WebRunning = false;
    bool WebStarts = true;
    bool CloseAnswer = true;
    int Level = 0;
    bool Recognition = false;
    bool LogOpen = false;
    bool Session = false;
    bool Registered = false;

    // The result points back at this object and at the settings installed at the time of the call,
    // so it must outlive neither. After other settings are installed, new targets are needed.
    TOptionsTargets Targets()
    {
        TOptionsTargets t;
        t.Settings = &Settings();
        t.Controller = this;
        t.Servers = this;
        t.Memory = this;
        t.Program = this;
        t.Desktop = this;
        t.ProgramPath = QStringLiteral("/opt/lumidor/lumidor");
        return t;
    }

    // ---- IOptionsController
    TInterfaceCapabilities Capabilities() const override { return DriverCapabilities(Kind); }
    void SetActiveHouse(THouseCode house) override
    {
        Calls << QStringLiteral("SetActiveHouse ") + QChar(house);
    }
    void QueueHailRequest() override { Calls << QStringLiteral("QueueHailRequest"); }
    THouseCode MonitoredHouse() const override { return Monitored; }
    void SetMonitoredHouse(THouseCode house) override
    {
        // Stored as well as recorded, so MonitoredHouse() answers with the new house for the rest
        // of the apply.
        Monitored = house;
        Calls << QStringLiteral("SetMonitoredHouse ") + QChar(house);
    }
    void QueueSetInterfaceClock(bool battery, bool monitored, bool purge) override
    {
        Calls << QStringLiteral("QueueSetInterfaceClock %1 %2 %3").arg(battery).arg(monitored).arg(purge);
    }
    void BroadcastMonitoredHouseCode() override { Calls << QStringLiteral("BroadcastMonitoredHouseCode"); }
    THouseCode PowerStripHouse() const override { return StripHouse; }
    TUnitCode PowerStripUnit() const override { return StripUnit; }
    void SetPowerStrip(THouseCode house, TUnitCode unit) override
    {
        // Both halves change together, and the entry joins them without a space: house B and unit
        // 3 give "SetPowerStrip B3".
        StripHouse = house;
        StripUnit = unit;
        Calls << QStringLiteral("SetPowerStrip %1%2").arg(QChar(house)).arg(unit);
    }
    void QueuePowerUpTimer(int up, int down) override
    {
        Calls << QStringLiteral("QueuePowerUpTimer %1 %2").arg(up).arg(down);
    }
    void BroadcastInterface() override { Calls << QStringLiteral("BroadcastInterface"); }
    void FreeController() override
    {
        // The controller's network server goes with it.
        ServerRunning = false;
        Calls << QStringLiteral("FreeController");
    }
    void CreateController(TInterfaceKind kind, const QString &port, const QString &ip) override
    {
        Kind = kind;
        Calls << QStringLiteral("CreateController %1 %2 %3").arg(int(kind)).arg(port, ip);
    }
    void RegisterAllDevices() override { Calls << QStringLiteral("RegisterAllDevices"); }
    void Connect() override
    {
        Calls << QStringLiteral("Connect");
        // Connecting brings the network server up by itself if the kind has a controller attached
        // here and the stored setting asks for it. This adds no StartNetworkServer entry, and a
        // failure here leaves the setting alone, unlike in StartNetworkServer().
        if (DriverCapabilities(Kind).Contains(TInterfaceCapability::capLocalController) &&
            Settings().ReadBool(keys::Controller::Section, keys::Controller::Server.Key, false))
            ServerRunning = ServerStarts;
    }

    // ---- IOptionsServers
    bool NetworkServerRunning() const override { return ServerRunning; }
    bool StartNetworkServer() override
    {
        Calls << QStringLiteral("StartNetworkServer");
        ServerRunning = ServerStarts;
        // A failed start also switches the stored setting off, so whoever reads the settings after
        // the apply finds the server disabled, not merely stopped.
        if (!ServerStarts)
            Settings().Write(keys::Controller::Server, false);
        return ServerStarts;
    }
    void StopNetworkServer() override
    {
        Calls << QStringLiteral("StopNetworkServer");
        ServerRunning = false;
    }
    bool WebServerRunning() const override { return WebRunning; }
    bool StartWebServer() override
    {
        Calls << QStringLiteral("StartWebServer");
        WebRunning = WebStarts;
        // Same rule as for the network server: a start that fails is written back as disabled,
        // which lets the dialog test see its box come back unticked.
        if (!WebStarts)
            Settings().Write(keys::WebServer::Enabled, false);
        return WebStarts;
    }
    void StopWebServer() override
    {
        Calls << QStringLiteral("StopWebServer");
        WebRunning = false;
    }

    // ---- IOptionsMemory
    int OptimizationLevel() const override { return Level; }
    void SetOptimizationLevel(int level) override
    {
        Level = level;
        Calls << QStringLiteral("SetOptimizationLevel %1").arg(level);
    }
    void CheckSync() override { Calls << QStringLiteral("CheckSync"); }
    void EstimateDeviceStatus() override { Calls << QStringLiteral("EstimateDeviceStatus"); }
    void ReadLocation() override { Calls << QStringLiteral("ReadLocation"); }
    void StopHiddenPCMacros() override { Calls << QStringLiteral("StopHiddenPCMacros"); }
    void SetNextPCTimer() override { Calls << QStringLiteral("SetNextPCTimer"); }

    // ---- IOptionsProgram
    bool CloseDocument() override
    {
        Calls << QStringLiteral("CloseDocument");
        // The call is recorded whichever answer the test has set, so a refused close still shows
        // in Calls.
        return CloseAnswer;
    }
    void SetMinimizeToTray(bool on) override { Calls << QStringLiteral("SetMinimizeToTray %1").arg(on); }
    void SetUpdateCheckTimer(bool on) override { Calls << QStringLiteral("SetUpdateCheckTimer %1").arg(on); }
    void StatusChanged() override { Calls << QStringLiteral("StatusChanged"); }
    void UpdateInterfaceActions() override { Calls << QStringLiteral("UpdateInterfaceActions"); }
    void CheckInterfaceSupport() override { Calls << QStringLiteral("CheckInterfaceSupport"); }
    void LayoutAllDevices() override { Calls << QStringLiteral("LayoutAllDevices"); }
    void RefreshAll() override { Calls << QStringLiteral("RefreshAll"); }
    void CheckMacroAddresses() override { Calls << QStringLiteral("CheckMacroAddresses"); }
    void UpdateActions() override { Calls << QStringLiteral("UpdateActions"); }
    bool SpeechRecognition() const override { return Recognition; }
    void StartSpeechRecognition() override
    {
        Recognition = true;
        // The setting is read at the moment of the start and put into the entry. An entry ending
        // in "exclusive=1" therefore proves that the new value was stored before recognition was
        // started.
        Calls << QStringLiteral("StartSpeechRecognition exclusive=") +
                     QString::number(Settings().ReadBool(
                         keys::Speech::Section, keys::Speech::SpeechRecognitionExclusive.Key, false));
    }
    void StopSpeechRecognition() override
    {
        Recognition = false;
        Calls << QStringLiteral("StopSpeechRecognition");
    }
    void SetRecognitionExclusive(bool on) override
    {
        Calls << QStringLiteral("SetRecognitionExclusive %1").arg(on);
    }
    bool LogFileOpen() const override { return LogOpen; }
    void StartLogFile() override
    {
        LogOpen = true;
        Calls << QStringLiteral("StartLogFile");
    }
    void StopLogFile() override
    {
        LogOpen = false;
        Calls << QStringLiteral("StopLogFile");
    }
    void SetDetailedLogging(bool on) override { Calls << QStringLiteral("SetDetailedLogging %1").arg(on); }
    void ShowError(const QString &text) override { Calls << QStringLiteral("ShowError ") + text; }

    // ---- IDesktopIntegration
    bool IsFileTypeRegistered(const QString &, const QString &) const override { return Registered; }
    bool RegisterFileType(const QString &ext, const QString &, QString *) override
    {
        // Registered is left as the test set it, so IsFileTypeRegistered() gives the same answer
        // after this call. The error text is not filled in either, as the call reports success.
        Calls << QStringLiteral("RegisterFileType ") + ext;
        return true;
    }
    void UnregisterFileType(const QString &ext) override
    {
        Calls << QStringLiteral("UnregisterFileType ") + ext;
    }
    bool StartsWithSession(const QString &) const override { return Session; }
    bool SetStartWithSession(bool start, const QString &) override
    {
        // Unlike the file type calls, this one updates its field, so StartsWithSession() reflects
        // the change at once.
        Session = start;
        Calls << QStringLiteral("SetStartWithSession %1").arg(start);
        return true;
    }
};

} // namespace lumidor::test
