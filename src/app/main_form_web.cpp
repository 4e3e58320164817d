// The main window hosts the web control: it starts the server at creation when "Web server" is on
// and the controller is attached to this computer, stops it first thing when it goes (before any
// house or controller object is freed), and answers the server's questions about the house, the
// actions and the status bar.

#include "app/main_form.h"
#include "app/web_control_host.h"
#include "app/web_server.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/macro_runner.h"
#include "house/ui/device_pictures.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QLabel>
#include <QStyle>

namespace lumidor {

// Answers the web server's questions from the window's present state. Apart from the gateway,
// values are looked up at each call, and a missing part gives null, false, zero or an empty text
// instead of an error.
class TMainFormWebHost final : public IWebControlHost
{
public:
    TMainFormWebHost(TMainForm &form, TX10_Gateway *gateway) : m_form(form), m_gateway(gateway) {}

    // The page control is tested first, so the server sees no house while there are no pages to
    // show it.
    THouse *House() const override { return m_form.m_pageControl ? m_form.House() : nullptr; }

    bool ActionEnabled(TWebHouseAction action) const override
    {
        // The enum value is the index, so the names must stay in the order of TWebHouseAction:
        // value 3 gives StatusRequestAction. A new action needs its name at the matching place, or
        // the lookup reads the wrong entry or runs past the tenth and last one.
        static const char *const names[] = {
            "AllLightsOnAction",         "AllLightsOffAction",          "AllUnitsOffAction",
            "StatusRequestAction",       "AllUnitsOnExtendedAHCAction", "AllUnitsOffExtendedAHCAction",
            "OpenAllShuttersAction",     "CloseAllShuttersAction",      "OpenAllShuttersAHCAction",
            "CloseAllShuttersAHCAction",
        };
        // The action is found by its object name. A renamed or missing action counts as disabled.
        const auto *found = m_form.findChild<QAction *>(QLatin1String(names[int(action)]));
        return found && found->isEnabled();
    }

    QString StatusPanelText(int index) const override
    {
        const QLabel *panel = m_form.StatusPanel(index);
        return panel ? panel->text() : QString();
    }

    TDateTime InterfaceClockDifference() const override { return m_form.InterfaceClockDifference(); }

    int ShownPCMacroCount() const override
    {
        // Hidden macro runs are left out of this number.
        return m_form.m_macroRunner ? m_form.m_macroRunner->ShownCount() : 0;
    }

    int EepromImageSize() const override
    {
        const TEeprom *eeprom = m_form.Eeprom();
        return eeprom ? eeprom->ImageSize() : 0;
    }

    QImage Icon(TWebIcon icon) const override
    {
        // The switch has no default: a new TWebIcon value without a case would leave the icon null
        // and give a null image.
        const QStyle *style = m_form.style();
        QIcon shown;
        switch (icon) {
        case TWebIcon::Favicon:
        case TWebIcon::Lumidor:
            shown = m_form.windowIcon();
            // A window without an icon of its own falls back to the style's computer icon.
            if (shown.isNull())
                shown = style->standardIcon(QStyle::SP_ComputerIcon);
            break;
        case TWebIcon::AllLightsOn:
            shown = m_form.Action(TActionId::AllLightsOn)->icon();
            break;
        case TWebIcon::AllLightsOff:
            shown = m_form.Action(TActionId::AllLightsOff)->icon();
            break;
        case TWebIcon::Stop:
            shown = style->standardIcon(QStyle::SP_MediaStop);
            break;
        case TWebIcon::Previous:
            shown = style->standardIcon(QStyle::SP_MediaSkipBackward);
            break;
        case TWebIcon::Play:
            shown = style->standardIcon(QStyle::SP_MediaPlay);
            break;
        case TWebIcon::Next:
            shown = style->standardIcon(QStyle::SP_MediaSkipForward);
            break;
        }
        // 32 by 32 is the size asked for; QIcon may return a smaller picture if it has no larger
        // one.
        return shown.pixmap(32, 32).toImage();
    }

    QImage DevicePicture(const TDevice &device) const override
    {
        // The device's own picture goes first, and the standard one for its type fills in when
        // there is none.
        const QImage own = device.ShownImage();
        return own.isNull() ? DefaultDevicePicture(device.DeviceType).toImage() : own;
    }

    IMacroShell &MacroShell() override { return m_form.Shell(); }
    TX10_Gateway *Gateway() const override { return m_gateway; }
    void ExecuteMacro(std::unique_ptr<TMacroActionList> macro) override
    {
        // Takes the same way as macros started by the house, with an empty source and the Now
        // head. The shell drops the macro if there is no house controller.
        m_form.Shell().ExecuteMacro(std::move(macro), QString(), TMacroHead::Now);
    }

private:
    TMainForm &m_form;
    // Fixed when the server starts, unlike the other answers. The server must therefore be stopped
    // before this controller is freed, and started again to use a new one.
    TX10_Gateway *m_gateway;
};

void TMainForm::StartWebServer()
{
    // A second call while the server runs changes nothing; new settings need StopWebServer()
    // first.
    if (m_webServer || !X10Gateway())
        return;
    // Made before the server, which is given a reference to it.
    m_webHost = std::make_shared<TMainFormWebHost>(*this, X10Gateway());
    TWebServerOptions options = WebServerOptionsFromSettings();
    options.PageFolder = DataFolder();
    // Runs last, so it can override the stored settings and the page folder alike.
    if (m_options.ConfigureWebServer)
        m_options.ConfigureWebServer(options);
    auto server = std::make_shared<TWebServer>(*m_webHost, options);
    // Set before Start(), so that a failure there already finds the handler. Switching the setting
    // off keeps StartWebServerAtStart() from trying again at the next program start.
    server->SetStartFailedHandler([] {
        CenteredMessageDlg(QStringLiteral("Web server could not be started, web server has been disabled."),
                           TMsgDlgType::mtError, mbOK);
        Settings().Write(keys::WebServer::Enabled, false);
    });
    // The member is set only after a successful start. A failed start leaves it null, so
    // StartWebServer() can be called again.
    if (server->Start())
        m_webServer = std::move(server);
    else
        m_webHost.reset();
}

void TMainForm::StopWebServer()
{
    m_webServer.reset(); // logs "Stopping web server" and waits for every connection
    // The host goes last, because connections still being served may ask it questions until the
    // server is gone.
    m_webHost.reset();
}

void TMainForm::StartWebServerAtStart()
{
    // The direct-connection condition belongs to the automatic start only; StartWebServer() itself
    // just asks for a controller.
    if (X10Gateway() && X10Gateway()->IsDirect() && Settings().Read(keys::WebServer::Enabled))
        StartWebServer();
}

} // namespace lumidor
