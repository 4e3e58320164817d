/*
 * Gives a test of the web control a program to talk to. WebFixture joins a real house of two rooms
 * to the rig's gateway, and TFakeWebHost answers from that house, that gateway and the public
 * fields a test sets. A macro given to the host is noted in a list under a lock and then executed
 * on the fixture's macro controller. Nothing here starts the server; a test does that with host.
 */
#pragma once

// The web control on a small house: a fake main window (IWebControlHost) over a real house model
// on the controller object of the fake driver.

#include "comm/base64.h"
#include "comm/exception.h"
#include "comm/main_thread.h"
#include "house/device.h"
#include "house/gateway_controller.h"
#include "house/house.h"
#include "house/macros.h"
#include "house/room.h"
#include "program/web/web_control_host.h"
#include "program/web/web_server.h"
#include "support/fake_house_services.h"
#include "support/gateway_fixture.h"
#include "support/wait_until.h"
#include "web_client.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace lumidor::test {

class TFakeWebHost final : public IWebControlHost
{
public:
    TFakeWebHost(THouse &house, TX10_Gateway &gateway, IMacroController &macros, IMacroShell &shell)
        : m_house(&house), m_gateway(&gateway), m_macros(macros), m_shell(shell)
    {
    }

    std::map<TProgramCommand, bool> Enabled;
    // The status is the controller object's, with these (an empty name: the controller's own).
    QString InterfaceName;
    TDateTime ClockDifference = 0;
    int ShownMacros = 0;
    int ImageSize = 6;
    QImage Picture;         // null: a 200 x 100 picture
    bool IconFails = false; // Icon throws

    // The one way to make House() return null, as the constructor takes a reference.
    void SetHouse(THouse *house) { m_house = house; }

    THouse *House() const override { return m_house; }
    bool CommandEnabled(TProgramCommand command) const override
    {
        // A command that is not in the map counts as disabled, so a test has to enable each one it
        // needs.
        const auto found = Enabled.find(command);
        return found != Enabled.end() && found->second;
    }
    TStatusBarState Status() const override
    {
        TStatusBarState status = ControllerStatus(m_gateway, nullptr, nullptr);
        if (!InterfaceName.isEmpty())
            status.InterfaceName = InterfaceName;
        status.InterfaceClockDifference = ClockDifference;
        status.ShownPCMacros = ShownMacros;
        status.HasImageBuilder = true;
        status.ImageInSync = true;
        status.ImageSize = ImageSize;
        return status;
    }
    QImage Icon(TWebIcon icon) const override
    {
        if (IconFails)
            throw Exception(QStringLiteral("no icons today"));
        QImage image(16, 16, QImage::Format_ARGB32);
        // Spreads the hues so that icons can be told apart: value 2 gets hue 80. Values up to 8
        // stay below the limit of 360.
        image.fill(QColor::fromHsv(int(icon) * 40, 255, 255));
        return image;
    }
    QImage DevicePicture(const TDevice &) const override
    {
        if (!Picture.isNull())
            return Picture;
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }
    IMacroShell &MacroShell() override { return m_shell; }
    TX10_Gateway *Gateway() const override { return m_gateway; }
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro) override
    {
        {
            // The lock covers only the note. Held during Execute, it would block MacroRuns in
            // another thread for as long as the macro runs.
            std::lock_guard guard(m_lock);
            m_runs.append(QString::number(macro->Count()) + QStringLiteral(" actions"));
        }
        macro->Execute(m_macros, nullptr, QString(), TMacroHead::Now, TMacroOrigin::Shown);
    }
    QStringList MacroRuns() const
    {
        std::lock_guard guard(m_lock);
        return m_runs;
    }

private:
    THouse *m_house;
    TX10_Gateway *m_gateway;
    IMacroController &m_macros;
    IMacroShell &m_shell;
    mutable std::mutex m_lock;
    QStringList m_runs;
};

// A house of two rooms on the fake driver's controller object, and the fake main window.
class WebFixture : public ::testing::Test
{
protected:
    WebFixture()
    {
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        rig.gateway->SetHouseLookup(house.Lookup());
        rig.gateway->SetUpdateOnSuccess(true);
        // Names that a page has to escape; the "&amp;" must come out as the text itself, not as a
        // bare ampersand.
        living = house.AddRoom(QStringLiteral("Living <b>&amp;"));
        kitchen = house.AddRoom(QStringLiteral("K\u00fcche 'n' \"Caf\u00e9\" \u263a"));
    }
    ~WebFixture() override
    {
        // The house is destroyed before the rig, so the gateway has to stop and give up its lookup
        // into the house first.
        rig.gateway->SetActive(false);
        rig.gateway->SetHouseLookup(nullptr);
    }

    TDevice *AddAt(TRoom *room, TUnitType type, THouseCode h, TUnitCode u, const QString &caption = {})
    {
        // A null from AddDevice goes back to the caller; an empty caption leaves the device's own
        // in place.
        TDevice *device = room->AddDevice(TDevice::CreateAt(house, type, h, u));
        if (device && !caption.isEmpty())
            device->SetCaption(caption);
        return device;
    }

    // The order counts: what a later member refers to is built before it and destroyed after it.
    QTemporaryDir dataDir;
    TGatewayRig rig;
    TGatewayHouseController controller{*rig.gateway};
    TFakeHouseShell shell;
    THouse house;
    TRoom *living = nullptr;
    TRoom *kitchen = nullptr;
    TFakeWebHost host{house, *rig.gateway, controller.Macros(), shell};
};

} // namespace lumidor::test
