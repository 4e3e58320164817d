#pragma once

// What applying the options reaches of the running program, in small interfaces: the controller
// object and its host, the two servers, the interface memory with the computer-run timers and
// the sun times, and the rest of the program with its house and document. The program core
// implements them; tests plug in recording fakes. Main thread only.

#include "comm/controller_kinds.h"
#include "comm/function_options.h"
#include "comm/x10.h"

#include <QString>

namespace lumidor {

// The running controller object, and its replacement through the controller host.
class IOptionsController
{
public:
    virtual ~IOptionsController() = default;

    // Of the controller running now (nothing while there is none).
    virtual TInterfaceCapabilities Capabilities() const = 0;
    virtual void SetActiveHouse(THouseCode house) = 0;
    virtual void QueueHailRequest() = 0;
    virtual THouseCode MonitoredHouse() const = 0;
    virtual void SetMonitoredHouse(THouseCode house) = 0;
    virtual void QueueSetInterfaceClock(TSetClockOptions options) = 0;
    virtual void BroadcastMonitoredHouseCode() = 0;
    virtual THouseCode PowerStripHouse() const = 0;
    virtual TUnitCode PowerStripUnit() const = 0;
    virtual void SetPowerStrip(THouseCode house, TUnitCode unit) = 0;
    virtual void QueuePowerUpTimer(int powerUp, int powerDown) = 0;
    // Sends every connected network client the interface type and flags again.
    virtual void BroadcastInterface() = 0;

    // Replacement, in this order. Free stops and joins the controller's threads and its network
    // server and detaches every holder before the controller goes.
    virtual void FreeController() = 0;
    virtual void CreateController(TInterfaceKind kind, const QString &comPort, const QString &ipAddress) = 0;
    virtual void RegisterAllDevices() = 0;
    // A local controller starts its network server here when "Server" is on.
    virtual void Connect() = 0;
};

// The instance server of a local controller and the web control server.
class IOptionsServers
{
public:
    virtual ~IOptionsServers() = default;

    virtual bool NetworkServerRunning() const = 0;
    // With the port and password stored now. False: the server has shown why and written
    // "Server" false.
    virtual bool StartNetworkServer() = 0;
    virtual void StopNetworkServer() = 0;

    virtual bool WebServerRunning() const = 0;
    // With the settings stored now. False: the server has shown why and written "Web server"
    // false.
    virtual bool StartWebServer() = 0;
    // Waits for every connection.
    virtual void StopWebServer() = 0;
};

// The image builder, the computer-run timers and the sun times.
class IOptionsMemory
{
public:
    virtual ~IOptionsMemory() = default;

    virtual int OptimizationLevel() const = 0;
    virtual void SetOptimizationLevel(int level) = 0;
    // Compares the image with the stored one again.
    virtual void CheckSync() = 0;
    // Estimates the device states from the timers since the last download (at most a year).
    virtual void EstimateDeviceStatus() = 0;
    // Re-reads the location settings into the sun times.
    virtual void ReadLocation() = 0;
    // Stops the hidden computer-side macros and arms the computer-run timers again from now.
    virtual void StopHiddenPCMacros() = 0;
    virtual void SetNextPCTimer() = 0;
};

// The rest of the program: the document, the house, the status, speech and logging.
class IOptionsProgram
{
public:
    virtual ~IOptionsProgram() = default;

    // Closes the document (asking to save a changed one); false when the user cancelled.
    virtual bool CloseDocument() = 0;
    virtual void SetMinimizeToTray(bool toTray) = 0;
    virtual void SetUpdateCheckTimer(bool enabled) = 0;
    virtual void StatusChanged() = 0;
    virtual void UpdateInterfaceActions() = 0;
    // Removes from the house what the new controller cannot do, telling the user.
    virtual void CheckInterfaceSupport() = 0;
    virtual void LayoutAllDevices() = 0;
    // The controller's four refresh callbacks: clock check, interface memory, status, devices.
    virtual void RefreshAll() = 0;
    // Removes macro-unit addresses from the macros unless they are allowed now, telling the user.
    virtual void CheckMacroAddresses() = 0;
    // Every action updates its enabled state.
    virtual void UpdateActions() = 0;

    virtual bool SpeechRecognition() const = 0;
    virtual void StartSpeechRecognition() = 0;
    virtual void StopSpeechRecognition() = 0;
    virtual void SetRecognitionExclusive(bool exclusive) = 0;

    virtual bool LogFileOpen() const = 0;
    virtual void StartLogFile() = 0;
    virtual void StopLogFile() = 0;
    virtual void SetDetailedLogging(bool detailed) = 0;

    // An error box.
    virtual void ShowError(const QString &text) = 0;
};

} // namespace lumidor
