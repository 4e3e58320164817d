/*
 * Builds the main window's actions, menus and two tool bars from static tables, works out which
 * actions are enabled, and saves and restores what the bars hold. The constructor walks
 * ActionTable once, making each action, placing it in its menu and collecting the default tool
 * bar. EnabledActions turns conditions into answers without touching a widget, and Apply carries
 * them out. Saved layouts name actions by object name, so renaming one invalidates files that
 * mention it. SetUnitBarActions has to come before the unit bar is reset or loaded, since both
 * work from that list.
 */
#include "app/window/main_actions.h"

#include "comm/document_mode.h"
#include "comm/exception.h"
#include "platform/ui/message_dlg.h"
#include "platform/whole_file.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace lumidor {

namespace {

using C = TInterfaceCapability;
using Cmd = TProgramCommand;
using R = TEnableRule;
using M = TMenuId;
using P = QStyle::StandardPixmap;
// Marks a table row without a standard shortcut; the constructor then looks at the row's own key
// combination.
constexpr auto NoKey = QKeySequence::UnknownKey;
constexpr std::optional<P> NoPicture;

// The layout files start with this tag and a version, so that a file of something else is
// refused before Qt reads it.
constexpr quint32 LayoutMagic = 0x4C4D4C59; // "LMLY"
// ReadLayout accepts this version alone. Raising it makes existing files unreadable, so the bars
// fall back to their defaults; it has to change whenever the fields written by LayoutBytes do.
constexpr quint32 LayoutVersion = 1;

// The menus: caption, object name, the menu that holds a submenu (None: the menu bar), and
// whether a separator goes before a submenu.
struct TMenuInfo
{
    // The "&" marks the letter that opens the menu from the keyboard.
    const char *Caption;
    const char *Name;
    // The parent has to exist before its submenu is made, because MakeMenu looks it up without
    // creating it.
    TMenuId Parent;
    bool SeparatorBefore;
};
// clang-format off
const TMenuInfo MenuTable[MenuCount] = {
    {"", "", TMenuId::None, false},
    {"&File", "FileMenu", TMenuId::None, false},
    {"&Reopen", "ReopenMenu", TMenuId::File, false},
    {"&Macro / timer", "MacroTimerMenu", TMenuId::None, false},
    {"&Actions", "ActionsMenu", TMenuId::None, false},
    {"E&xtended", "ExtendedMenuItem", TMenuId::Actions, false},
    {"&View", "ViewMenu", TMenuId::None, false},
    {"Co&ntinents", "SelectContinentsMenu", TMenuId::View, true},
    {"&Options", "OptionsMenu", TMenuId::None, false},
    {"&Help", "HelpMenu", TMenuId::None, false},
    {"Make a &donation", "MakeDonationMenu", TMenuId::Help, true},
};
// clang-format on

// The names of a tool bar's actions in order ("" for a separator).
QStringList BarItems(const QToolBar *bar)
{
    // An action without an object name would be written like a separator, so everything placed on
    // a bar needs a name to survive saving and loading.
    QStringList names;
    for (const QAction *action : bar->actions())
        names.append(action->isSeparator() ? QString() : action->objectName());
    return names;
}

// The writing side of ReadLayout: the order of the fields and the stream version have to be the
// same in both.
QByteArray LayoutBytes(const QByteArray &state, const QStringList &items)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the encoding of the byte array and the string list, so that a file stays readable when
    // the program runs with a later Qt.
    out.setVersion(QDataStream::Qt_6_4);
    out << LayoutMagic << LayoutVersion << state << items;
    return bytes;
}

// Reads a layout file; throws lumidor::Exception when it cannot be read or is not one.
void ReadLayout(const QString &fileName, QByteArray &state, QStringList &items)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_4);
    // A file that ends too early leaves zeros here, so it fails the comparison below and counts as
    // no layout file.
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    if (magic != LayoutMagic || version != LayoutVersion)
        throw Exception(QStringLiteral("not a layout file"));
    in >> state >> items;
    // The stream keeps its first error, so one test after both reads covers either of them. The
    // outputs may be partly filled when this throws; callers have to discard them.
    if (in.status() != QDataStream::Ok)
        throw Exception(QStringLiteral("layout file is damaged"));
}

// Throws when the file cannot be written, with the bare file name and the reason in the text.
void WriteLayout(const QString &fileName, const QByteArray &bytes)
{
    QString reason;
    if (!WriteWholeFile(fileName, bytes, &reason))
        throw Exception(QStringLiteral("Saving ") + QFileInfo(fileName).fileName() +
                        QStringLiteral(" failed with error: ") + reason);
}

// Lays a bar out anew: the actions in order, a separator for each nullptr.
void FillBar(QToolBar *bar, const QList<QAction *> &actions)
{
    // Takes the actions off the bar without deleting them, so the same ones can be added again at
    // once.
    bar->clear();
    for (QAction *action : actions) {
        if (action == nullptr)
            bar->addSeparator();
        else
            bar->addAction(action);
    }
}

// The actions of the saved names ("" = separator); false when a name has no action among
// `known`.
bool ResolveItems(const QStringList &items, const QList<QAction *> &known, QList<QAction *> &actions)
{
    // Goes on after an unknown name, so the list always gets one entry per name. Known actions
    // {SaveAction} and names {"SaveAction", "Gone"} give {SaveAction, nullptr} and false. FillBar
    // would draw that nullptr as a separator, so the list may be used only when the result is
    // true.
    bool all = true;
    for (const QString &name : items) {
        QAction *found = nullptr;
        for (QAction *action : known) {
            // The known list may itself hold nullptr for separators, as the unit bar's list can.
            if (action != nullptr && action->objectName() == name)
                found = action;
        }
        all = all && (name.isEmpty() || found != nullptr);
        actions.append(found);
    }
    return all;
}

} // namespace

// The rows have to stand in the order of TActionId, because ActionInfo uses the id as the row
// index. Row order also decides the order of items within a menu and within a tool bar group.
// After the captions and hints, a row gives the standard shortcut, the own key combination, the
// picture, the menu, whether a separator goes before the item, the tool bar group (0 for none),
// whether it can be checked, the enabling rule and the command. The table is built on the first
// call and lives until the program ends.
const std::array<TActionInfo, ActionCount> &ActionTable()
{
    // Plain integers, so that combining them with a key gives the integer form that the
    // constructor unpacks with fromCombined.
    constexpr int Ctrl = Qt::CTRL;
    constexpr int Alt = Qt::ALT;
    // clang-format off
    static const std::array<TActionInfo, ActionCount> table = {{
        {TActionId::New, "NewAction", "&New", "New house", QKeySequence::New, 0, P::SP_FileIcon, M::File, false, 0, false, R::DocumentMode, {}},
        {TActionId::Open, "OpenAction", "&Open...", "Open a house", NoKey, Ctrl | Qt::Key_O, P::SP_DialogOpenButton, M::File, false, 2, false, R::DocumentMode, {}},
        {TActionId::ReopenReset, "ResetMRUAction", "&Reset", "", NoKey, 0, NoPicture, M::Reopen, false, 0, false, R::Always, {}},
        {TActionId::Save, "SaveAction", "&Save", "Save the house", NoKey, Ctrl | Qt::Key_S, P::SP_DialogSaveButton, M::File, true, 2, false, R::DocumentModified, {}},
        {TActionId::SaveAs, "SaveAsAction", "Save &As...", "Save the house under another name", NoKey, 0, P::SP_DriveFDIcon, M::File, false, 2, false, R::DocumentMode, {}},
        {TActionId::Close, "CloseAction", "&Close", "Close the house", NoKey, 0, NoPicture, M::File, false, 0, false, R::DocumentMode, {}},
        {TActionId::Exit, "ExitAction", "E&xit", "", NoKey, Alt | Qt::Key_F4, NoPicture, M::File, true, 0, false, R::Window, {}},

        {TActionId::Clear, "ClearAction", "&Clear macro / timer...", "Clear the memory of the interface", NoKey, 0, P::SP_TrashIcon, M::MacroTimer, false, 4, false, R::Command, Cmd::Clear},
        {TActionId::Download, "DownloadAction", "&Download macro / timer...", "Download the current macros and timers to the interface", NoKey, 0, P::SP_ArrowDown, M::MacroTimer, false, 4, false, R::Command, Cmd::Download},
        {TActionId::StopRunningShownPCMacros, "StopRunningShownPCMacrosAction", "&Stop running PC macros", "Stop all the macros that are currently running on the PC", NoKey, 0, P::SP_BrowserStop, M::MacroTimer, true, 0, false, R::Command, Cmd::StopRunningShownPCMacros},

        {TActionId::AllLightsOn, "AllLightsOnAction", "&All lights on", "Turn all lights on for the active house code", NoKey, 0, P::SP_DialogYesButton, M::Actions, false, 3, false, R::Command, Cmd::AllLightsOn},
        {TActionId::AllLightsOff, "AllLightsOffAction", "All lights &off", "Turn all lights off for the active house code", NoKey, 0, P::SP_DialogNoButton, M::Actions, false, 3, false, R::Command, Cmd::AllLightsOff},
        {TActionId::AllUnitsOff, "AllUnitsOffAction", "All &units off", "Turn all units off for the active house code", NoKey, Ctrl | Qt::Key_A, P::SP_MediaStop, M::Actions, false, 3, false, R::Command, Cmd::AllUnitsOff},
        {TActionId::AllUnitsOnExtendedAHC, "AllUnitsOnExtendedAHCAction", "&All units on", "Turn all units on for the active house code", NoKey, 0, NoPicture, M::Extended, false, 0, false, R::Command, Cmd::AllUnitsOnExtendedAHC},
        {TActionId::AllUnitsOffExtendedAHC, "AllUnitsOffExtendedAHCAction", "A&ll units off", "Turn all units off for the active house code", NoKey, 0, NoPicture, M::Extended, false, 0, false, R::Command, Cmd::AllUnitsOffExtendedAHC},
        {TActionId::OpenAllShutters, "OpenAllShuttersAction", "&Open all shutters (all)", "Open all shutters for all house codes", NoKey, 0, NoPicture, M::Extended, true, 0, false, R::Command, Cmd::OpenAllShutters},
        {TActionId::CloseAllShutters, "CloseAllShuttersAction", "&Close all shutters (all)", "Close all shutters for all house codes", NoKey, 0, NoPicture, M::Extended, false, 0, false, R::Command, Cmd::CloseAllShutters},
        {TActionId::OpenAllShuttersAHC, "OpenAllShuttersAHCAction", "O&pen all shutters", "Open all shutters for the active house code", NoKey, 0, NoPicture, M::Extended, false, 0, false, R::Command, Cmd::OpenAllShuttersAHC},
        {TActionId::CloseAllShuttersAHC, "CloseAllShuttersAHCAction", "Clo&se all shutters", "Close all shutters for the active house code", NoKey, 0, NoPicture, M::Extended, false, 0, false, R::Command, Cmd::CloseAllShuttersAHC},
        {TActionId::HailRequest, "HailRequestAction", "&Hail request", "Identify other X10 controllers", NoKey, 0, NoPicture, M::Actions, false, 0, false, R::Command, Cmd::HailRequest},
        {TActionId::StatusRequest, "StatusRequestAction", "&Status request", "Request the status from the interface", NoKey, 0, P::SP_BrowserReload, M::Actions, true, 0, false, R::Command, Cmd::StatusRequest},
        {TActionId::SetClock, "SetClockAction", "Set &clock", "Set the clock of the interface to the PC time", NoKey, 0, NoPicture, M::Actions, false, 0, false, R::Command, Cmd::SetClock},
        {TActionId::Relay, "RelayAction", "&Relay", "Check this to open the relay, uncheck to close the relay", NoKey, 0, NoPicture, M::Actions, false, 0, true, R::Command, Cmd::Relay},
        {TActionId::NewBatteriesPlaced, "NewBatteriesPlacedAction", "&New batteries placed...", "Tell the interface that new batteries have been placed", NoKey, 0, NoPicture, M::Actions, false, 0, false, R::Command, Cmd::NewBatteriesPlaced},
        {TActionId::WakeUpServer, "WakeUpServerAction", "&Wake up server", "Wake up the computer that serves this one", NoKey, 0, NoPicture, M::Actions, false, 0, false, R::InactiveClient, {}},

        {TActionId::ShowToolBar, "ShowToolBarAction", "Show &toolbar", "", NoKey, 0, NoPicture, M::View, false, 0, true, R::Always, {}},
        {TActionId::ShowDevicebar, "ShowDevicebarAction", "Show &unit bar", "", NoKey, 0, NoPicture, M::View, false, 0, true, R::Always, {}},
        {TActionId::ShowRoombar, "ShowRoombarAction", "Show &room bar", "", NoKey, 0, NoPicture, M::View, false, 0, true, R::Always, {}},
        {TActionId::ShowStatusbar, "ShowStatusbarAction", "Show &status bar", "", NoKey, 0, NoPicture, M::View, false, 0, true, R::Always, {}},
        {TActionId::CustomizeActionToolbar, "CustomizeActionToolbarAction", "&Customize toolbar...", "", NoKey, 0, NoPicture, M::View, true, 0, false, R::Always, {}},
        {TActionId::CustomizeDeviceAddToolBar, "CustomizeDeviceAddToolBarAction", "Cust&omize unit bar...", "", NoKey, 0, NoPicture, M::View, false, 0, false, R::Always, {}},

        {TActionId::Logging, "LoggingAction", "&Logging window", "Show the log", NoKey, Ctrl | Qt::Key_L, P::SP_FileDialogDetailedView, M::Options, false, 5, true, R::Always, {}},
        {TActionId::SerialRing, "SerialRingAction", "&Serial ring", "Enable / disable serial ring on the interface", NoKey, Ctrl | Qt::Key_R, P::SP_MediaVolume, M::Options, false, 5, true, R::Command, Cmd::SerialRing},
        {TActionId::ResetDefaultPictures, "ResetDefaultPicturesAction", "&Reset default pictures...", "", NoKey, 0, NoPicture, M::Options, true, 0, false, R::OwnPictures, {}},
        {TActionId::DefaultBackgroundColorSelect, "DefaultBackgroundColorSelect", "S&elect default background color...", "", NoKey, 0, NoPicture, M::Options, true, 0, false, R::Always, {}},
        {TActionId::DefaultTextColorSelect, "DefaultTextColorSelect", "Sele&ct default text color...", "", NoKey, 0, NoPicture, M::Options, false, 0, false, R::Always, {}},
        {TActionId::OnBackgroundColorSelect, "OnBackgroundColorSelect", "Selec&t on background color...", "", NoKey, 0, NoPicture, M::Options, false, 0, false, R::Always, {}},
        {TActionId::OnTextColorSelect, "OnTextColorSelect", "Select o&n text color...", "", NoKey, 0, NoPicture, M::Options, false, 0, false, R::DocumentMode, {}},
        {TActionId::OffBackgroundColorSelect, "OffBackgroundColorSelect", "Select o&ff background color...", "", NoKey, 0, NoPicture, M::Options, false, 0, false, R::Always, {}},
        {TActionId::OffTextColorSelect, "OffTextColorSelect", "Select off te&xt color...", "", NoKey, 0, NoPicture, M::Options, false, 0, false, R::DocumentMode, {}},
        {TActionId::Options, "OptionsAction", "&Options...", "", NoKey, 0, P::SP_ComputerIcon, M::Options, true, 5, false, R::Always, {}},

        {TActionId::CheckForUpdate, "CheckForUpdateAction", "&Check for update...", "Check for a newer version of Lumidor", NoKey, 0, NoPicture, M::Help, false, 0, false, R::UpdateServer, {}},
        {TActionId::Community, "CommunityAction", "Lumidor co&mmunity...", "", NoKey, 0, NoPicture, M::Help, false, 0, false, R::Always, {}},
        {TActionId::HomePage, "HomePageAction", "Lumidor &Home page...", "", NoKey, 0, NoPicture, M::Help, false, 0, false, R::Always, {}},
        {TActionId::WebControl, "WebControlAction", "Lumidor &Web control...", "", NoKey, 0, NoPicture, M::Help, false, 0, false, R::WebServerRunning, {}},
        {TActionId::DonateEUR, "DonateEURAction", "&EUR...", "", NoKey, 0, NoPicture, M::Donation, false, 0, false, R::Always, {}},
        {TActionId::DonateUSD, "DonateUSDAction", "&USD...", "", NoKey, 0, NoPicture, M::Donation, false, 0, false, R::Always, {}},
        {TActionId::Statistics, "StatisticsAction", "&Statistics...", "Statistics", NoKey, 0, P::SP_FileDialogInfoView, M::Help, true, 6, false, R::Always, {}},
        {TActionId::NetworkConnections, "NetworkConnectionsAction", "&Network connections...", "Network connections", NoKey, 0, P::SP_DriveNetIcon, M::Help, false, 6, false, R::ServingClients, {}},
        {TActionId::ShowSunRiseSet, "ShowSunRiseSetAction", "S&unrises and sunsets...", "Sunrises and sunsets", NoKey, 0, P::SP_TitleBarShadeButton, M::Help, false, 6, false, R::Always, {}},
        {TActionId::TimerOverview, "TimerOverviewAction", "&Timer overview...", "Timer overview", NoKey, 0, P::SP_FileDialogListView, M::Help, false, 6, false, R::HasHouse, {}},
        {TActionId::Log, "LogAction", "&Log...", "Open the log directory", NoKey, 0, P::SP_DirOpenIcon, M::Help, false, 6, false, R::Always, {}},
        {TActionId::ChangeRequest, "ChangeRequestAction", "&Report bug / request enhancement...", "Mail a change request with the log to the developer", NoKey, 0, NoPicture, M::Help, false, 0, false, R::Always, {}},
        {TActionId::About, "AboutAction", "A&bout...", "About", NoKey, 0, P::SP_MessageBoxInformation, M::Help, true, 6, false, R::Always, {}},

        {TActionId::PreviousTab, "PreviousTab", "&Previous room", "Previous room", NoKey, Ctrl | Qt::Key_Left, P::SP_ArrowLeft, M::None, false, 1, false, R::HasHouse, {}},
        {TActionId::NextTab, "NextTab", "Ne&xt room", "Next room", NoKey, Ctrl | Qt::Key_Right, P::SP_ArrowRight, M::None, false, 1, false, R::HasHouse, {}},
        {TActionId::AddRoom, "AddRoomAction", "Add &room", "Add a room", NoKey, 0, P::SP_FileDialogNewFolder, M::None, false, 0, false, R::DocumentMode, {}},
    }};
    // clang-format on
    return table;
}

const TActionInfo &ActionInfo(TActionId id)
{
    // The index is not checked, so the id has to be a real action.
    return ActionTable()[std::size_t(id)];
}

// Each action gets one of three answers: enabled, disabled, or none, which tells Apply to leave it
// as it is.
TActionEnabling EnabledActions(const TActionConditions &c)
{
    TActionEnabling result;
    const bool documentMode = KeepsDocument(c.Capabilities);
    // Asked once for all commands; the rows with the Command rule pick their answer from it below.
    const TCommandEnabling commands = EnabledCommands({c.HasController, c.Capabilities, c.Active, c.ShownPCMacros});
    for (const TActionInfo &info : ActionTable()) {
        std::optional<bool> enabled;
        // A rule without a case here would give no answer, and its actions would keep whatever
        // state they had.
        switch (info.Rule) {
        case R::Always:
            enabled = true;
            break;
        case R::Window:
            // No answer on purpose: Exit is the one row with this rule, and its enabling is not
            // decided by these conditions.
            break;
        case R::Command:
            // Reads the row's command without a test, so every row with this rule has to name one.
            enabled = commands.Enabled(*info.Command);
            break;
        case R::DocumentMode:
            enabled = documentMode;
            break;
        case R::DocumentModified:
            // Outside document mode the change mark is ignored, so Save stays disabled even when
            // Modified is set.
            enabled = documentMode && c.Modified;
            break;
        case R::InactiveClient:
            // Waking the server makes sense only while there is a controller that is not active
            // and the house is not kept here. With a controller, Active false and no document
            // mode, this is the case that enables an action which New and Open do not share.
            enabled = c.HasController && !c.Active && !documentMode;
            break;
        case R::ServingClients:
            // All three are needed: a controller, the capability of a local one, and a running
            // server.
            enabled = c.HasController && c.Capabilities.Contains(C::capLocalController) && c.ServerRunning;
            break;
        case R::HasHouse:
            enabled = c.HasHouse;
            break;
        case R::OwnPictures:
            enabled = documentMode && c.OwnPictures;
            break;
        case R::WebServerRunning:
            enabled = c.WebServerRunning;
            break;
        case R::UpdateServer:
            enabled = c.HasUpdateServer;
            break;
        }
        result.Actions[std::size_t(info.Id)] = enabled;
    }
    // The Reset item inside the Reopen menu has the rule Always, so it is this switch on the whole
    // menu that puts it out of reach.
    result.ReopenMenu = documentMode;
    result.UnitBar = documentMode;
    return result;
}

// The window is the parent of this object and of the actions made here, so it deletes them.
// LoadToolbarLayout also depends on that parent: it finds the actions as direct children of the
// window.
TMainActions::TMainActions(QMainWindow &window) : QObject(&window), m_window(window)
{
    QStyle *style = window.style();
    QMenuBar *bar = window.menuBar();
    // Indexed by the row's tool bar group. The table uses 1 to 6; a number above 7 would need a
    // larger array.
    QList<QAction *> groups[8];
    // A submenu stands where its first item comes; a menu without items of its own (the
    // continents) at the end of its parent.
    const auto MakeMenu = [&](TMenuId id) {
        // A reference to the slot, so the assignments below store the menu for later rows and for
        // Menu(). An empty slot means the menu has not been made yet.
        QMenu *&menu = m_menus[std::size_t(id)];
        if (menu == nullptr) {
            // Indexed by the id's value, so MenuTable has to follow the order of TMenuId, with an
            // unused row for None.
            const TMenuInfo &info = MenuTable[int(id)];
            const QString title = QString::fromLatin1(info.Caption);
            if (info.Parent == M::None) {
                menu = bar->addMenu(title);
            } else {
                // Relies on an earlier row having created the parent: New makes the File menu
                // before the Reset row asks for Reopen, and the update check makes Help before the
                // donation rows. Moving a submenu's rows ahead of its parent's would leave this
                // null.
                QMenu *parent = m_menus[std::size_t(info.Parent)];
                if (info.SeparatorBefore)
                    parent->addSeparator();
                menu = parent->addMenu(title);
            }
            menu->setObjectName(QString::fromLatin1(info.Name));
        }
        return menu;
    };
    // One pass does everything for a row, so a menu comes into being at its first row and the menu
    // bar follows the table.
    for (const TActionInfo &info : ActionTable()) {
        const QString caption = QString::fromUtf8(info.Caption);
        auto *action = new QAction(caption, &window);
        action->setObjectName(QString::fromLatin1(info.Name));
        // A row without a hint shows its caption without the mnemonic mark: "&Reset" becomes
        // "Reset".
        const QString hint =
            *info.Hint != '\0' ? QString::fromUtf8(info.Hint) : QString(caption).remove(QLatin1Char('&'));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        // The standard shortcut, which Qt maps to the platform's own keys, wins over the row's key
        // combination. With neither, the action has no shortcut.
        if (info.StandardShortcut != QKeySequence::UnknownKey)
            action->setShortcut(QKeySequence(info.StandardShortcut));
        else if (info.Keys != 0)
            action->setShortcut(QKeySequence(QKeyCombination::fromCombined(info.Keys)));
        if (info.Picture)
            action->setIcon(style->standardIcon(*info.Picture));
        action->setCheckable(info.Checkable);
        m_actions[std::size_t(info.Id)] = action;

        // Rows without a menu are still created: the two room arrows go to the tool bar alone, and
        // AddRoomAction is placed in neither here.
        if (info.Menu != M::None) {
            QMenu *menu = MakeMenu(info.Menu);
            if (info.SeparatorBefore)
                menu->addSeparator();
            menu->addAction(action);
        }
        if (info.ToolbarGroup > 0)
            groups[info.ToolbarGroup].append(action);
    }
    // No row names this menu, so the loop above does not make it and Menu(M::Continents) would
    // stay empty.
    MakeMenu(M::Continents);
    // Groups follow their number, not the table: the room arrows stand last in the table but, as
    // group 1, come first on the bar.
    for (const QList<QAction *> &group : groups) {
        if (group.isEmpty())
            continue;
        // Puts a separator between two groups but none at the front. Groups {a, b} and {c} become
        // a, b, nullptr, c, and FillBar turns the nullptr into the separator.
        if (!m_toolBarDefault.isEmpty())
            m_toolBarDefault.append(nullptr);
        m_toolBarDefault.append(group);
    }

    m_actionToolBar = new QToolBar(QStringLiteral("Toolbar"), &window);
    // saveState and restoreState recognize a tool bar by its object name, so changing this one or
    // the unit bar's loses the saved position.
    m_actionToolBar->setObjectName(QStringLiteral("ActionToolBar"));
    m_actionToolBar->setIconSize(QSize(16, 16));
    m_actionToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window.addToolBar(Qt::TopToolBarArea, m_actionToolBar);
    m_unitBar = new QToolBar(QStringLiteral("Unit bar"), &window);
    m_unitBar->setObjectName(QStringLiteral("DeviceAddActionToolBar"));
    m_unitBar->setIconSize(QSize(32, 32));
    m_unitBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Both bars are still empty here; a reset or LoadLayouts fills them.
    window.addToolBar(Qt::LeftToolBarArea, m_unitBar);
}

QMenu *TMainActions::Menu(TMenuId id) const
{
    // Set for every menu except None once the constructor has run, so callers need no test for the
    // others.
    return m_menus[std::size_t(id)];
}

// Handlers add up: a second call for the same action connects another one and does not replace the
// first. The connection ends with this object. The handler must not be empty, since it is called
// without a test.
void TMainActions::OnTriggered(TActionId id, std::function<void()> handler)
{
    connect(Action(id), &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
}

// Unlike triggered, toggled is also emitted when the program itself changes the check mark, so the
// handler runs for setChecked too, but not when the state stays the same.
void TMainActions::OnToggled(TActionId id, std::function<void(bool)> handler)
{
    connect(Action(id), &QAction::toggled, this, [handler = std::move(handler)](bool on) { handler(on); });
}

// Only stores the list; the bar shows it after the next ResetUnitBar or LoadUnitBarLayout. The
// actions have to outlive that use, as only their pointers are kept.
void TMainActions::SetUnitBarActions(QList<QAction *> actions)
{
    m_unitBarActions = std::move(actions);
}

void TMainActions::Apply(const TActionEnabling &enabling)
{
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        // Without an answer the action keeps its present state.
        if (enabling.Actions[i])
            m_actions[i]->setEnabled(*enabling.Actions[i]);
    }
    Menu(M::Reopen)->setEnabled(enabling.ReopenMenu);
    m_unitBar->setEnabled(enabling.UnitBar);
}

// ---- Toolbar layouts ---------------------------------------------------------------------------

void TMainActions::ResetUnitBar()
{
    FillBar(m_unitBar, m_unitBarActions);
}

void TMainActions::ResetToolBar()
{
    // The default is the list collected by the constructor, so it does not depend on what the bar
    // holds now.
    FillBar(m_actionToolBar, m_toolBarDefault);
}

// Each bar has its own file and its own error handling: an unreadable unit bar file does not stop
// the tool bar from loading.
void TMainActions::LoadLayouts(const QString &folder)
{
    LoadUnitBarLayout(folder);
    LoadToolbarLayout(folder);
}

void TMainActions::LoadUnitBarLayout(const QString &folder)
{
    const QString fileName = folder + QLatin1Char('/') + UnitBarLayoutFile;
    // The default comes first, so a missing file, as on a first start, simply leaves it in place
    // without a message.
    ResetUnitBar();
    if (!QFileInfo::exists(fileName))
        return;
    // Each failure only sets this text, so resetting the bar and telling the user happen in one
    // place at the end.
    QString problem;
    try {
        // Read because the file format has the field, but not used: SaveLayouts writes it empty
        // for this bar, whose position is in the tool bar's file.
        QByteArray state;
        QStringList items;
        ReadLayout(fileName, state, items);
        // Every named item must be one of the unit bar's own actions.
        QList<QAction *> actions;
        // Resolved in full before the bar is touched, so a list with one unknown name is not shown
        // in part.
        if (!ResolveItems(items, m_unitBarActions, actions)) {
            problem = QStringLiteral(
                "Inconsistency found in the unit bar settings. Unit bar has been restored to default.");
        } else if (items.isEmpty()) {
            // An empty list passes ResolveItems, since it has no name that could fail, and would
            // leave a blank bar. The tool bar's loader makes no such test and accepts an empty
            // bar.
            problem = QStringLiteral("Problem encountered during loading the unit bar settings. Unit bar has "
                                     "been restored to default.");
        } else {
            FillBar(m_unitBar, actions);
        }
    } catch (const std::exception &) {
        problem =
            QStringLiteral("Problem reading the unit bar settings. Unit bar has been restored to default.");
    }
    if (!problem.isEmpty()) {
        // Done before the box opens, so the restored bar is already there while the user reads the
        // message.
        ResetUnitBar();
        CenteredMessageDlg(problem, TMsgDlgType::mtError, mbOK);
    }
}

void TMainActions::LoadToolbarLayout(const QString &folder)
{
    const QString fileName = folder + QLatin1Char('/') + ToolbarLayoutFile;
    ResetToolBar();
    if (QFileInfo::exists(fileName)) {
        try {
            QByteArray state;
            QStringList items;
            ReadLayout(fileName, state, items);
            QList<QAction *> actions;
            // The choice is wider than the default bar: any action that is a direct child of the
            // window may be named, such as ExitAction, which belongs to no tool bar group.
            if (!ResolveItems(items, m_window.findChildren<QAction *>(Qt::FindDirectChildrenOnly), actions))
                throw Exception(QStringLiteral("unknown action in the toolbar"));
            FillBar(m_actionToolBar, actions);
            // The state covers the place and visibility of both bars, since it is the whole
            // window's. It is refused when it was not written by saveState.
            if (!m_window.restoreState(state))
                throw Exception(QStringLiteral("tool bar positions unreadable"));
        } catch (const std::exception &) {
            // Needed because the bar may already hold the file's actions when the positions turn
            // out to be unreadable.
            ResetToolBar();
            CenteredMessageDlg(
                QStringLiteral("Problem reading the toolbar settings. Toolbar has been restored to default."),
                TMsgDlgType::mtError, mbOK);
        }
    }
    // The main menu is never taken from a file.
    m_window.menuBar()->setVisible(true);
}

// Lets the exception of a failed write through to the caller; when the first file fails, the
// second is not attempted.
void TMainActions::SaveLayouts(const QString &folder) const
{
    // Creates missing parent folders as well, and changes nothing when the folder is there.
    QDir().mkpath(folder);
    WriteLayout(folder + QLatin1Char('/') + ToolbarLayoutFile,
                LayoutBytes(m_window.saveState(), BarItems(m_actionToolBar)));
    // The state is left empty because the window's state in the other file already holds this
    // bar's position.
    WriteLayout(folder + QLatin1Char('/') + UnitBarLayoutFile,
                LayoutBytes(QByteArray(), BarItems(m_unitBar)));
}

} // namespace lumidor
