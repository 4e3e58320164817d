#pragma once

// The main window's commands: one table of every action (id, object name, caption, hint,
// shortcut, picture, menu, toolbar group, enabling rule, and the program command it runs), the
// menus and toolbars built from it, and the layout files of the two toolbars. Which actions are
// enabled is a pure function of the controller's capabilities, its activity, the document mode
// and the change mark: an action that runs a program command shows the program's enabling of it
// (program_commands.h), the others follow the window's rules, so both are tested from a table
// without a window. Main thread only.

#include "comm/interface_caps.h"
#include "program/program_commands.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStyle>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace lumidor {

enum class TActionId
{
    // File
    New,
    Open,
    ReopenReset,
    Save,
    SaveAs,
    Close,
    Exit,
    // Macro / timer
    Clear,
    Download,
    StopRunningShownPCMacros,
    // Actions, with the Extended submenu
    AllLightsOn,
    AllLightsOff,
    AllUnitsOff,
    AllUnitsOnExtendedAHC,
    AllUnitsOffExtendedAHC,
    OpenAllShutters,
    CloseAllShutters,
    OpenAllShuttersAHC,
    CloseAllShuttersAHC,
    HailRequest,
    StatusRequest,
    SetClock,
    Relay,
    NewBatteriesPlaced,
    WakeUpServer,
    // View
    ShowToolBar,
    ShowDevicebar,
    ShowRoombar,
    ShowStatusbar,
    CustomizeActionToolbar,
    CustomizeDeviceAddToolBar,
    // Options
    Logging,
    SerialRing,
    ResetDefaultPictures,
    DefaultBackgroundColorSelect,
    DefaultTextColorSelect,
    OnBackgroundColorSelect,
    OnTextColorSelect,
    OffBackgroundColorSelect,
    OffTextColorSelect,
    Options,
    // Help, with the donation submenu
    CheckForUpdate,
    Community,
    HomePage,
    WebControl,
    DonateEUR,
    DonateUSD,
    Statistics,
    NetworkConnections,
    ShowSunRiseSet,
    TimerOverview,
    Log,
    ChangeRequest,
    About,
    // In no menu: the room tabs' neighbours (toolbar) and a new room (the tabs' popup)
    PreviousTab,
    NextTab,
    AddRoom,
};
inline constexpr int ActionCount = int(TActionId::AddRoom) + 1;

enum class TMenuId
{
    None,
    File,
    Reopen,
    MacroTimer,
    Actions,
    Extended,
    View,
    Continents,
    Options,
    Help,
    Donation,
};
inline constexpr int MenuCount = int(TMenuId::Donation) + 1;

// When an action is enabled.
enum class TEnableRule
{
    Always,
    // The window decides (Exit follows the window's modal state).
    Window,
    // The program's command of the row decides.
    Command,
    // A controller in document mode (the house is edited here).
    DocumentMode,
    // Document mode and unsaved changes.
    DocumentModified,
    // A network client whose server is not reachable.
    InactiveClient,
    // A controller attached here whose network server runs.
    ServingClients,
    // The house exists.
    HasHouse,
    // Document mode and a device with a picture of its own.
    OwnPictures,
    // The web control server runs.
    WebServerRunning,
    // The build names an update server.
    UpdateServer,
};

struct TActionInfo
{
    TActionId Id;
    const char *Name; // the object name (saved toolbar layouts use it)
    const char *Caption;
    const char *Hint;                           // empty: the caption without its accelerator
    QKeySequence::StandardKey StandardShortcut; // UnknownKey: none, or the one of Keys
    int Keys;                                   // a key with its modifiers, 0 for none
    std::optional<QStyle::StandardPixmap> Picture;
    TMenuId Menu;
    bool SeparatorBefore; // in its menu
    int ToolbarGroup;     // 0: not on the default toolbar; groups are divided by separators
    bool Checkable;
    TEnableRule Rule;
    std::optional<TProgramCommand> Command; // what the action runs (with the rule Command)
};

// The table, in menu order.
const std::array<TActionInfo, ActionCount> &ActionTable();
const TActionInfo &ActionInfo(TActionId id);

// What the enabling depends on.
struct TActionConditions
{
    bool HasController = false;
    TInterfaceCapabilities Capabilities;
    bool Active = false;
    bool Modified = false;
    bool ServerRunning = false;
    bool HasHouse = false;
    // Running computer-side macros that the user sees (not those of computer-run timers).
    int ShownPCMacros = 0;
    // A device of the house shows a picture of its own.
    bool OwnPictures = false;
    bool WebServerRunning = false;
    bool HasUpdateServer = false;
};

struct TActionEnabling
{
    // nullopt: not decided here (the window's own rule).
    std::array<std::optional<bool>, ActionCount> Actions{};
    bool ReopenMenu = false;
    bool UnitBar = false;
    bool Enabled(TActionId id) const { return Actions[std::size_t(id)].value_or(false); }
};

TActionEnabling EnabledActions(const TActionConditions &conditions);

class TMainActions final : public QObject
{
public:
    static inline const QString ToolbarLayoutFile = QStringLiteral("Lumidor.settings");
    static inline const QString UnitBarLayoutFile = QStringLiteral("LumidorUnit.settings");

    // Creates the actions (children of the window, so that they are found by name), the menus
    // and the two toolbars of `window`.
    explicit TMainActions(QMainWindow &window);

    QAction *Action(TActionId id) const { return m_actions[std::size_t(id)]; }
    // Runs `handler` when the action is triggered (toggled, for a checkable action).
    void OnTriggered(TActionId id, std::function<void()> handler);
    void OnToggled(TActionId id, std::function<void(bool)> handler);
    // A menu of the main menu (None: nullptr).
    QMenu *Menu(TMenuId id) const;
    QToolBar *ActionToolBar() const { return m_actionToolBar; }
    QToolBar *DeviceAddActionToolBar() const { return m_unitBar; }

    // The unit bar's own actions (one per unit type shown); they are its default layout.
    void SetUnitBarActions(QList<QAction *> actions);

    void Apply(const TActionEnabling &enabling);

    // The toolbar layouts in `folder`: a file that cannot be read, or names an action that is not
    // there, restores the default and tells the user.
    void LoadLayouts(const QString &folder);
    // Throws lumidor::Exception when a file cannot be written.
    void SaveLayouts(const QString &folder) const;
    void ResetToolBar();
    // The standard toolbar's default layout (nullptr: a separator).
    const QList<QAction *> &DefaultToolBar() const { return m_toolBarDefault; }
    void ResetUnitBar();

private:
    void LoadUnitBarLayout(const QString &folder);
    void LoadToolbarLayout(const QString &folder);

    QMainWindow &m_window;
    std::array<QAction *, ActionCount> m_actions{};
    std::array<QMenu *, MenuCount> m_menus{};
    QToolBar *m_actionToolBar = nullptr;
    QToolBar *m_unitBar = nullptr;
    QList<QAction *> m_toolBarDefault; // nullptr: a separator
    QList<QAction *> m_unitBarActions;
};

} // namespace lumidor
