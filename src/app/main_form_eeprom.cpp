// The main window's side of the interface-memory host (interface_memory_host.h): its wiring, the
// controller's use of the image builder, the house's requests and the sunrise and sunset chart.

#include "app/interface_memory_host.h"
#include "app/main_form.h"

#include "comm/cm11a.h"
#include "house/gateway_controller.h"
#include "house/macro_runner.h"

namespace lumidor {

void TMainForm::CreateInterfaceMemoryHost()
{
    // Most entries are functions that look up their object when called, so this can run before the
    // controller and the house exist and stays right when the controller is replaced.
    TInterfaceMemoryWiring wiring;
    wiring.Gateway = [this] { return X10Gateway(); };
    wiring.House = [this]() -> const THouse * { return House(); };
    // The result is a reference and can't be null, so NoMacroController() stands in while there is
    // no house controller.
    wiring.MacroController = [this]() -> IMacroController & {
        return HouseController() ? HouseController()->Macros() : NoMacroController();
    };
    // Unlike its neighbours this pointer is copied now, so the shell must already exist and must
    // outlive the host.
    wiring.MacroShell = m_shell.get();
    wiring.MacroRunner = [this] { return m_macroRunner.get(); };
    wiring.LocalIPAddress = [this] { return m_localIP; };
    wiring.RefreshDevices = [this] { RefreshDevices(); };
    wiring.RefreshSyncIndicator = [this] { UpdateEepromStatus(); };
    wiring.Quiet = [this] { return Loading() || m_destroying; };
    m_memoryHost = std::make_unique<TInterfaceMemoryHost>(std::move(wiring));
}

void TMainForm::CreateImageBuilder()
{
    m_memoryHost->CreateImageBuilder();
}

// Null while there is no memory host, so callers have to test the result.
TEeprom *TMainForm::Eeprom() const
{
    return m_memoryHost ? m_memoryHost->Eeprom() : nullptr;
}

TMySunTime *TMainForm::MySunTime() const
{
    return m_memoryHost ? m_memoryHost->SunTime() : nullptr;
}

std::shared_ptr<IInterfaceMemory> TMainForm::ControllerInterfaceMemory() const
{
    // Interface memory supplied in the options takes precedence over the host's own. Without it
    // the host must already exist.
    if (m_options.InterfaceMemory)
        return m_options.InterfaceMemory;
    return m_memoryHost->InterfaceMemory();
}

void TMainForm::FreeImageBuilder()
{
    // The controller drops its reference so the builder goes here.
    if (auto *serial = dynamic_cast<TX10_CM11A *>(X10Gateway()))
        serial->SetInterfaceMemory(nullptr);
    if (m_memoryHost)
        m_memoryHost->FreeImageBuilder();
}

void TMainForm::CheckSync()
{
    if (m_memoryHost)
        m_memoryHost->CheckSync();
}

void TMainForm::TimersChanged()
{
    if (m_memoryHost)
        m_memoryHost->TimersChanged();
}

void TMainForm::UpdateEepromStatus()
{
    UpdateStatusBar();
}

void TMainForm::ShowSunRiseSet()
{
    if (m_memoryHost)
        m_memoryHost->ShowSunRiseSet(this);
}

} // namespace lumidor
