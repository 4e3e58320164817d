// The window's bars and what faces the desktop: the tray icon, the room bar and the unit bar, the
// actions of the program's house, controller and room commands, the view toggles, the bars'
// customise dialogs and the panel colours. Each part reaches the window through the small
// interface it defines, which the window implements.

#include "app/bars/customize_toolbar_dialog.h"
#include "program/house_commands.h"
#include "app/dialogs/logging_form.h"
#include "app/window/crash_host.h"
#include "app/window/help_links.h"
#include "app/window/main_actions.h"
#include "app/window/main_form.h"
#include "app/window/panel_colors.h"
#include "app/bars/room_bar.h"
#include "app/bars/tray_controller.h"
#include "app/bars/unit_bar.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "house/ui/device_type_properties_form.h"
#include "house/ui/house_page_control.h"
#include "platform/ui/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

namespace lumidor {

// ---- What the tray and the unit bar ask of the window -----------------------------------------------

bool TMainForm::ShownOnTop() const
{
    // The desktop keeps the stacking order to itself: the active window stands for the window on
    // top.
    if (!isVisible() || isMinimized())
        return false;
    const QWidget *active = QApplication::activeWindow();
    return active != nullptr && (active == this || active == LoggingForm());
}

void TMainForm::ShowTypeProperties(TUnitType type)
{
    TDeviceTypePropertiesForm::Execute(type, this);
}

// ---- Creation ---------------------------------------------------------------------------------------

void TMainForm::CreateTray()
{
    std::unique_ptr<ITrayIcon> icon = m_options.TrayIcon ? m_options.TrayIcon() : CreateTrayIcon();
    m_tray = std::make_unique<TTrayController>(std::move(icon), static_cast<ITrayWindow &>(*this),
                                               m_core->HouseCommands());
    using A = TActionId;
    TTrayMenuActions menu;
    menu.House = {Action(A::AllLightsOn), Action(A::AllLightsOff), Action(A::AllUnitsOff)};
    menu.Extended = {
        Action(A::AllUnitsOnExtendedAHC), Action(A::AllUnitsOffExtendedAHC), nullptr,
        Action(A::OpenAllShutters),       Action(A::CloseAllShutters),       Action(A::OpenAllShuttersAHC),
        Action(A::CloseAllShuttersAHC)};
    menu.Windows = {Action(A::Statistics), Action(A::NetworkConnections), Action(A::ShowSunRiseSet),
                    Action(A::TimerOverview)};
    menu.About = Action(A::About);
    menu.Exit = Action(A::Exit);
    menu.Open = QPixmap::fromImage(Icon(TWebIcon::Lumidor));
    menu.RoomLightsOn = Action(A::AllLightsOn)->icon();
    menu.RoomLightsOff = Action(A::AllLightsOff)->icon();
    m_tray->SetActions(menu);
}

void TMainForm::CreateRoomBar()
{
    if (!m_pageControl)
        return;
    m_roomBar = new TRoomBar(
        m_core->HouseCommands(), [this] { return ActiveRoom(); }, m_pageControl);
    m_pageControl->setCornerWidget(m_roomBar, Qt::TopRightCorner);
    const bool shown = Settings().Read(keys::MainWindow::ShowRoombar);
    m_roomBar->setVisible(shown);
    Action(TActionId::ShowRoombar)->setChecked(shown);
    connect(m_pageControl, &QTabWidget::currentChanged, m_roomBar, [this] { m_roomBar->UpdateActions(); });
}

TRoomBar *TMainForm::RoomBar() const
{
    return m_roomBar.data();
}

TCustomizeToolBarDialog *TMainForm::CustomizeDialog() const
{
    return m_customize.data();
}

void TMainForm::FreeParts()
{
    if (m_customize)
        m_customize->close();
    // The bar goes with the rooms; the tabs keep no pointer to it.
    if (m_pageControl && m_roomBar)
        m_pageControl->setCornerWidget(nullptr, Qt::TopRightCorner);
    delete m_roomBar;
}

// ---- Actions of the parts ---------------------------------------------------------------------------

void TMainForm::WirePartActions()
{
    TMainActions &a = *m_actions;
    using A = TActionId;
    using Cmd = TProgramCommand;
    THouseCommands &commands = m_core->HouseCommands();
    // The program's commands, run as the program runs them (nothing while disabled); the interface
    // memory's with their progress dialog (CreateActions). The checkable ones take their new check
    // mark: the relay is open at start, the serial ring as the settings say.
    for (const TActionInfo &info : ActionTable()) {
        if (info.Command && !info.Checkable && *info.Command != Cmd::Clear && *info.Command != Cmd::Download)
            a.OnTriggered(info.Id, [this, command = *info.Command] { m_core->Execute(command); });
    }
    Action(A::Relay)->setChecked(true);
    connect(Action(A::Relay), &QAction::triggered, this,
            [this](bool open) { m_core->Execute(Cmd::Relay, open); });
    a.OnToggled(A::SerialRing, [this](bool on) { m_core->Execute(Cmd::SerialRing, on); });

    // The view.
    connect(Action(A::ShowToolBar), &QAction::triggered, this, [this](bool show) {
        Settings().Write(keys::MainWindow::ShowToolbar, show);
        m_actions->ActionToolBar()->setVisible(show);
    });
    connect(Action(A::ShowDevicebar), &QAction::triggered, this, [this](bool show) {
        Settings().Write(keys::MainWindow::ShowDevicebar, show);
        ShowDevicebar(show);
    });
    connect(Action(A::ShowRoombar), &QAction::triggered, this, [this](bool show) {
        Settings().Write(keys::MainWindow::ShowRoombar, show);
        if (m_roomBar)
            m_roomBar->setVisible(show);
    });
    connect(Action(A::ShowStatusbar), &QAction::triggered, this, [this](bool show) {
        Settings().Write(keys::MainWindow::ShowStatusbar, show);
        statusBar()->setVisible(show);
        UpdateStatusBar();
    });
    // The bars' check marks follow whether they are shown.
    connect(a.Menu(TMenuId::View), &QMenu::aboutToShow, this, [this] {
        Action(TActionId::ShowToolBar)->setChecked(!m_actions->ActionToolBar()->isHidden());
        Action(TActionId::ShowDevicebar)->setChecked(!m_actions->DeviceAddActionToolBar()->isHidden());
    });
    a.OnTriggered(A::CustomizeActionToolbar, [this] { Customize(m_actions->ActionToolBar()); });
    a.OnTriggered(A::CustomizeDeviceAddToolBar, [this] { Customize(m_actions->DeviceAddActionToolBar()); });
    QToolBar *toolBar = m_actions->ActionToolBar();
    toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *toolBarPopup = new QMenu(toolBar);
    toolBarPopup->addAction(Action(A::CustomizeActionToolbar));
    connect(toolBar, &QWidget::customContextMenuRequested, toolBarPopup,
            [toolBar, toolBarPopup](const QPoint &at) { toolBarPopup->popup(toolBar->mapToGlobal(at)); });

    // Colours and pictures.
    for (const TPanelColorInfo &info : PanelColorTable()) {
        QAction *action = Action(TActionId(int(A::DefaultBackgroundColorSelect) + int(info.Which)));
        const int which = int(info.Which);
        connect(action, &QAction::triggered, this, [this, which] { SelectColor(which); });
    }
    a.OnTriggered(A::ResetDefaultPictures, [this, &commands] {
        commands.ResetDefaultPictures();
        UpdateActions();
    });

    // Wake up server, Web control and Options are wired with the options dialog.
    WireHelpLinks(a, m_core->Pages(), DataFolder(), WindowCrashHost(*this), m_options.OpenUrl);

    // The unit bar and its continents.
    m_unitBar = new TUnitBar(*m_actions->DeviceAddActionToolBar(), static_cast<IUnitBarHost &>(*this));
    m_unitBar->SetCustomizeAction(Action(A::CustomizeDeviceAddToolBar));
    m_actions->SetUnitBarActions(m_unitBar->DefaultLayout());
    m_unitBar->OnDefaultLayoutChanged = [this] { m_actions->SetUnitBarActions(m_unitBar->DefaultLayout()); };
    for (QAction *continent : m_unitBar->ContinentActions())
        a.Menu(TMenuId::Continents)->addAction(continent);
}

void TMainForm::ShowDevicebar(bool show)
{
    m_actions->DeviceAddActionToolBar()->setVisible(show);
    Action(TActionId::ShowDevicebar)->setChecked(show);
}

void TMainForm::Customize(QToolBar *bar)
{
    if (m_customize) {
        m_customize->raise();
        return;
    }
    const bool unitBar = bar == m_actions->DeviceAddActionToolBar();
    QList<QAction *> available;
    QList<QAction *> defaults;
    if (unitBar) {
        defaults = m_unitBar->DefaultLayout();
        for (QAction *action : defaults) {
            if (action != nullptr)
                available.append(action);
        }
    } else {
        for (int i = 0; i < ActionCount; ++i)
            available.append(Action(TActionId(i)));
        defaults = m_actions->DefaultToolBar();
    }
    m_customize = new TCustomizeToolBarDialog(*bar, available, defaults,
                                              unitBar ? TCustomizeToolBarDialog::TLargeIcons::Disabled
                                                      : TCustomizeToolBarDialog::TLargeIcons::Offered,
                                              this);
    m_customize->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_customize, &TCustomizeToolBarDialog::closed, this, [this, unitBar] {
        // The stored visibility applies again; the unit bar keeps no double separators.
        if (unitBar) {
            ShowDevicebar(Settings().Read(keys::MainWindow::ShowDevicebar));
            m_unitBar->TidySeparators();
        } else {
            m_actions->ActionToolBar()->setVisible(Settings().Read(keys::MainWindow::ShowToolbar));
        }
    });
    m_customize->show();
}

void TMainForm::SelectColor(int which)
{
    const auto color = TPanelColor(which);
    if (!SelectPanelColor(color, m_panelStyle, this))
        return;
    if (m_pageControl)
        m_pageControl->SetPanelStyle(m_panelStyle);
    if (House())
        House()->UpdateColors();
    Action(TActionId(int(TActionId::DefaultBackgroundColorSelect) + which))
        ->setIcon(QIcon(ColorSwatch(StyleColor(m_panelStyle, color))));
}

// ---- Minimising to the tray -------------------------------------------------------------------------

void TMainForm::SetMinimizeToTray(bool on)
{
    if (m_tray)
        m_tray->SetMinimizeToTray(on);
}

bool TMainForm::TrayIconShown() const
{
    return m_tray && m_tray->IconShown();
}

} // namespace lumidor
