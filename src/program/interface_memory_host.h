#pragma once

// The interface-memory image builder, the computer-run timers and the sun times as the program
// hosts them: created in the program's creation order, freed before the controller object, and
// the builder's questions answered through the wiring the program hands in. Main thread only.

#include "comm/datetime.h"
#include "comm/interface_memory.h"
#include "house/eeprom.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumidor {

class TEepromHouse;
class THouse;
class TMySunTime;
class TX10_Gateway;

struct TInterfaceMemoryWiring
{
    // The controller object and the house as they are at the moment of asking (may be nullptr).
    std::function<TX10_Gateway *()> Gateway;
    std::function<const THouse *()> House;
    std::function<IMacroController &()> MacroController;
    IMacroShell *MacroShell = nullptr;
    std::function<TMacroRunner *()> MacroRunner;
    std::function<QString()> LocalIPAddress;
    std::function<void()> RefreshDevices;
    // The status bar's sync and memory-use panels.
    std::function<void()> RefreshSyncIndicator;
    // True while a document is read or the program ends: the builder is not asked then.
    std::function<bool()> Quiet;
    // The sun times or the computer-run timers changed (the sunrise and sunset chart follows).
    std::function<void()> SunChartChanged;
};

class TInterfaceMemoryHost final : public IEepromHost
{
public:
    // Creates the sun times; the builder follows with CreateImageBuilder.
    explicit TInterfaceMemoryHost(TInterfaceMemoryWiring wiring);
    ~TInterfaceMemoryHost() override;

    void CreateImageBuilder();
    // The builder goes before the controller object; the sun times last, with the host.
    void FreeImageBuilder();

    TEeprom *Eeprom() const { return m_eeprom.get(); }
    TMySunTime *SunTime() const { return m_sunTime.get(); }
    // The builder as the serial controllers use it.
    std::shared_ptr<IInterfaceMemory> InterfaceMemory() const { return m_eeprom; }

    // The house changed: the sync indicator follows.
    void CheckSync();
    // The timers changed: the hidden computer-side macros stop and the computer-run timers are
    // armed anew.
    void TimersChanged();
    // Catches the device states up from the last download (at most a year back) to now;
    // returns now.
    TDateTime EstimateStates();

    // "Last Eeprom download" as a date and time; `fallback` when it does not parse.
    static TDateTime LastEepromDownload(TDateTime fallback);
    // A text of "Last Eeprom download" as a date and time; none when it does not parse.
    static std::optional<TDateTime> ParseLastEepromDownload(const QString &text);

    // ---- IEepromHost -------------------------------------------------------------------------
    TInterfaceCapabilities Capabilities() const override;
    IMacroController &MacroController() override;
    IMacroShell *MacroShell() override { return m_wiring.MacroShell; }
    TMacroRunner *MacroRunner() override;
    QString LocalIPAddress() const override;
    void RefreshDevices() override;
    void RefreshSyncIndicator() override;
    void BroadcastStatus() override;
    void RefreshSunChart() override;

private:
    TInterfaceMemoryWiring m_wiring;
    std::unique_ptr<TMySunTime> m_sunTime;
    std::unique_ptr<TEepromHouse> m_eepromHouse;
    std::shared_ptr<TEeprom> m_eeprom;
};

} // namespace lumidor
