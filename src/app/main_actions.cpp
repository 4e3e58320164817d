/*
 * Turns one static table of commands into the window's actions, menus and toolbars, and keeps the
 * arrangement of the bars in two layout files. The constructor walks the table once; afterwards an
 * action is reached by its id, which is also its index in the table, in the action array and in
 * the enabling result. EnabledActions works out the wanted states from plain conditions without
 * touching a widget, and Apply puts them on the window. Loading a layout starts from the default,
 * so the unit bar's actions must be set before it.
 */
#include "app/main_actions.h"

#include "comm/exception.h"
#include "platform/ui/message_dlg.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QToolBar>

namespace lumidor {

namespace {

using C = TInterfaceCapability;
using R = TEnableRule;
using M = TMenuId;
using P = QStyle::StandardPixmap;
// Marks a row without a standard shortcut; the constructor compares with the same value before it
// looks at the row's own key combination.
constexpr auto NoKey = QKeySequence::UnknownKey;
constexpr std::optional<P> NoPicture;

// The layout files start with this tag and a version, so that a file of something else is
// refused before Qt reads it.
constexpr quint32 LayoutMagic = 0x4C4D4C59; // "LMLY"
// ReadLayout accepts exactly this number, so raising it turns away every file saved before and the
// bars fall back to their defaults. A change to what LayoutBytes writes, or to its order, needs a
// new number.
constexpr quint32 LayoutVersion = 1;

// Indexed by the numeric value of TMenuId, so the order here must follow that enum.
const char *const MenuCaptions[] = {"",      "&File",  "&Reopen",    "&Edit",
                                    "&View", "&House", "&Interface", "&Help"};

// The names of a tool bar's actions in order ("" for a separator).
QStringList BarItems(const QToolBar *bar)
{
    // Object names are stored rather than captions, so a caption can change without harm to saved
    // layouts. Renaming an action in the table makes the files that mention it unresolvable.
    QStringList names;
    for (const QAction *action : bar->actions())
        names.append(action->isSeparator() ? QString() : action->objectName());
    return names;
}

QByteArray LayoutBytes(const QByteArray &state, const QStringList &items)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream format is pinned here and in ReadLayout, so a file reads back the same when the
    // program runs with a later Qt. Both functions must also keep the same field order: tag,
    // version, window state, item names.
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
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    // A file too short for both numbers ends up here as well: a failed read leaves zero, which
    // matches neither constant.
    if (magic != LayoutMagic || version != LayoutVersion)
        throw Exception(QStringLiteral("not a layout file"));
    in >> state >> items;
    // The stream keeps its first error until it is reset, so one check covers both reads above. On
    // a throw the output arguments may be partly filled, and callers must not use them.
    if (in.status() != QDataStream::Ok)
        throw Exception(QStringLiteral("layout file is damaged"));
}

void WriteLayout(const QString &fileName, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the real one only in commit, so a failed
    // save leaves the previous layout as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Saving ") + QFileInfo(fileName).fileName() +
                        QStringLiteral(" failed with error: ") + file.errorString());
}

// Lays a bar out anew: the actions in order, a separator for each nullptr.
void FillBar(QToolBar *bar, const QList<QAction *> &actions)
{
    // Clearing takes the actions off the bar without deleting them, so the same actions can be
    // added again straight away.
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
    bool all = true;
    for (const QString &name : items) {
        QAction *found = nullptr;
        for (QAction *action : known) {
            // The list of known actions may hold nullptr, since the default layouts use it for a
            // separator.
            if (action != nullptr && action->objectName() == name)
                found = action;
        }
        // An unknown name also appends nullptr, which FillBar would show as a separator, so the
        // result must be checked before the list is used. For example, "NewAction", "", "Gone"
        // gives the New action, nullptr, nullptr and returns false.
        all = all && (name.isEmpty() || found != nullptr);
        actions.append(found);
    }
    return all;
}

} // namespace

// The rows must stand in the order of TActionId, because ActionInfo uses the id as the index.
// Their order also decides the order of the items within a menu and, by the first row that names
// each menu, the order of the menus on the menu bar.
const std::array<TActionInfo, ActionCount> &ActionTable()
{
    // clang-format off
    static const std::array<TActionInfo, ActionCount> table = {{
        {TActionId::New, "NewAction", "&New", "New house", QKeySequence::New, 0, P::SP_FileIcon, M::File, false, 1, false, R::DocumentMode, {}},
        {TActionId::Open, "OpenAction", "&Open...", "Open a house", QKeySequence::Open, 0, P::SP_DialogOpenButton, M::File, false, 1, false, R::DocumentMode, {}},
        {TActionId::ReopenReset, "ReopenResetAction", "&Reset", "", NoKey, 0, NoPicture, M::Reopen, false, 0, false, R::Always, {}},
        {TActionId::Save, "SaveAction", "&Save", "Save the house", QKeySequence::Save, 0, P::SP_DialogSaveButton, M::File, false, 1, false, R::DocumentModified, {}},
        {TActionId::SaveAs, "SaveAsAction", "Save &As...", "", NoKey, 0, NoPicture, M::File, false, 0, false, R::DocumentMode, {}},
        {TActionId::Close, "CloseAction", "&Close", "Close the house", NoKey, 0, NoPicture, M::File, false, 0, false, R::DocumentMode, {}},
        {TActionId::Exit, "ExitAction", "E&xit", "", NoKey, (Qt::ALT | Qt::Key_F4).toCombined(), NoPicture, M::File, true, 0, false, R::Window, {}},
        {TActionId::AddRoom, "AddRoomAction", "Add &room", "Add a room", NoKey, 0, P::SP_FileDialogNewFolder, M::Edit, false, 2, false, R::DocumentMode, {}},
        {TActionId::Logging, "LoggingAction", "&Logging", "Show the log", NoKey, 0, P::SP_FileDialogDetailedView, M::View, false, 5, true, R::Always, {}},
        {TActionId::ShowSunRiseSet, "ShowSunRiseSetAction", "&Sunrises and sunsets...", "", NoKey, 0, NoPicture, M::View, false, 0, false, R::Always, {}},
        {TActionId::Options, "OptionsAction", "&Options...", "Options", NoKey, 0, P::SP_FileDialogContentsView, M::View, true, 5, false, R::Always, {}},
        {TActionId::AllLightsOn, "AllLightsOnAction", "All lights o&n", "", NoKey, 0, P::SP_DialogYesButton, M::House, false, 3, false, R::ActiveWith, C::capHouseFunctions},
        {TActionId::AllLightsOff, "AllLightsOffAction", "All &lights off", "", NoKey, 0, NoPicture, M::House, false, 0, false, R::ActiveWith, C::capAllLightsOff},
        {TActionId::AllUnitsOff, "AllUnitsOffAction", "All units o&ff", "", NoKey, 0, P::SP_DialogNoButton, M::House, false, 3, false, R::ActiveWith, C::capHouseFunctions},
        {TActionId::StatusRequest, "StatusRequestAction", "Status &request", "Ask the controller for its status", NoKey, 0, P::SP_BrowserReload, M::Interface, false, 4, false, R::ActiveWith, C::capStatusRequest},
        {TActionId::SetClock, "SetClockAction", "Set &clock", "Set the controller's clock", NoKey, 0, NoPicture, M::Interface, false, 0, false, R::ActiveWith, C::capInterfaceClock},
        {TActionId::HailRequest, "HailRequestAction", "&Hail request", "", NoKey, 0, NoPicture, M::Interface, false, 0, false, R::ActiveWith, C::capHailRequest},
        {TActionId::SerialRing, "SerialRingAction", "Serial r&ing", "", NoKey, 0, NoPicture, M::Interface, false, 0, true, R::ActiveWith, C::capSerialRing},
        {TActionId::Relay, "RelayAction", "R&elay", "", NoKey, 0, NoPicture, M::Interface, false, 0, false, R::ActiveWith, C::capRelay},
        {TActionId::NewBatteriesPlaced, "NewBatteriesPlacedAction", "New &batteries placed", "", NoKey, 0, NoPicture, M::Interface, false, 0, false, R::ActiveWith, C::capBatteryTimer},
        {TActionId::Clear, "ClearAction", "Cl&ear interface", "", NoKey, 0, NoPicture, M::Interface, true, 0, false, R::ActiveWith, C::capClearInterface},
        {TActionId::Download, "DownloadAction", "&Download to interface", "", NoKey, 0, P::SP_ArrowDown, M::Interface, false, 4, false, R::ActiveWith, C::capInterfaceMemory},
        {TActionId::WakeUpServer, "WakeUpServerAction", "&Wake up server", "", NoKey, 0, NoPicture, M::Interface, true, 0, false, R::InactiveClient, {}},
        {TActionId::Statistics, "StatisticsAction", "&Statistics...", "Statistics", NoKey, 0, P::SP_FileDialogInfoView, M::Help, false, 6, false, R::Always, {}},
        {TActionId::NetworkConnections, "NetworkConnectionsAction", "Networ&k connections...", "Network connections", NoKey, 0, P::SP_DriveNetIcon, M::Help, false, 6, false, R::ServingClients, {}},
        {TActionId::TimerOverview, "TimerOverviewAction", "&Timer overview...", "Timer overview", NoKey, 0, P::SP_FileDialogDetailedView, M::Help, false, 6, false, R::HasHouse, {}},
        {TActionId::ChangeRequest, "ChangeRequestAction", "&Change request...", "Mail a change request with the log to the developer", NoKey, 0, P::SP_DialogHelpButton, M::Help, true, 0, false, R::Always, {}},
        {TActionId::CheckForUpdate, "CheckForUpdateAction", "Check for &updates...", "Check for a newer version of Lumidor", NoKey, 0, P::SP_BrowserReload, M::Help, false, 0, false, R::Always, {}},
        {TActionId::WebControl, "WebControlAction", "Lumidor Web control...", "Open the web control in the browser", NoKey, 0, NoPicture, M::Help, false, 0, false, R::WebServerRunning, {}},
        {TActionId::About, "AboutAction", "A&bout...", "About", NoKey, 0, P::SP_MessageBoxInformation, M::Help, true, 6, false, R::Always, {}},
    }};
    // clang-format on
    return table;
}

const TActionInfo &ActionInfo(TActionId id)
{
    return ActionTable()[std::size_t(id)];
}

TActionEnabling EnabledActions(const TActionConditions &c)
{
    TActionEnabling result;
    // Stays false without a controller, whatever the capabilities say; the reopen menu and the
    // unit bar follow it too.
    const bool documentMode = c.HasController && c.Capabilities.Contains(C::capDocumentMode);
    for (const TActionInfo &info : ActionTable()) {
        std::optional<bool> enabled;
        switch (info.Rule) {
        case R::Always:
            enabled = true;
            break;
        // The value stays unset, which tells Apply to leave the action's enabled state alone.
        case R::Window:
            break;
        // The capability is the row's own. A controller that offers capHouseFunctions but not
        // capAllLightsOff gets "All lights on" and "All units off", while "All lights off" stays
        // disabled.
        case R::ActiveWith:
            enabled = c.HasController && c.Active && c.Capabilities.Contains(info.Capability);
            break;
        case R::DocumentMode:
            enabled = documentMode;
            break;
        case R::DocumentModified:
            enabled = documentMode && c.Modified;
            break;
        case R::InactiveClient:
            // As a controller is already required here, the last test means that it lacks the
            // document capability.
            enabled = c.HasController && !c.Active && !documentMode;
            break;
        case R::ServingClients:
            enabled = c.HasController && c.Capabilities.Contains(C::capLocalController) && c.ServerRunning;
            break;
        case R::HasHouse:
            enabled = c.HasHouse;
            break;
        case R::WebServerRunning:
            enabled = c.WebServerRunning;
            break;
        }
        result.Actions[std::size_t(info.Id)] = enabled;
    }
    result.ReopenMenu = documentMode;
    result.UnitBar = documentMode;
    return result;
}

TMainActions::TMainActions(QMainWindow &window) : QObject(&window), m_window(window)
{
    QStyle *style = window.style();
    QMenuBar *bar = window.menuBar();
    // The index is the toolbar group from the table. Group 0 means "not on the toolbar" and its
    // list stays empty, so usable groups run from 1 to 7; a higher number would write past the
    // array.
    QList<QAction *> groups[8];
    for (const TActionInfo &info : ActionTable()) {
        const QString caption = QString::fromUtf8(info.Caption);
        // The window must be the direct parent: LoadToolbarLayout finds the actions a saved bar
        // may hold by searching the window's direct children.
        auto *action = new QAction(caption, &window);
        action->setObjectName(QString::fromLatin1(info.Name));
        // Without a hint the caption serves, less its mnemonic mark: "Save &As..." becomes "Save
        // As...".
        const QString hint =
            *info.Hint != '\0' ? QString::fromUtf8(info.Hint) : QString(caption).remove(QLatin1Char('&'));
        action->setToolTip(hint);
        action->setStatusTip(hint);
        // A standard key wins over the row's own combination, which counts only when there is no
        // standard one, as with Alt+F4 for Exit.
        if (info.StandardShortcut != QKeySequence::UnknownKey)
            action->setShortcut(QKeySequence(info.StandardShortcut));
        else if (info.Keys != 0)
            action->setShortcut(QKeySequence(QKeyCombination::fromCombined(info.Keys)));
        if (info.Picture)
            action->setIcon(style->standardIcon(*info.Picture));
        action->setCheckable(info.Checkable);
        m_actions[std::size_t(info.Id)] = action;

        if (info.Menu != M::None) {
            // A reference to the slot, so that the menu created below is stored for the later
            // rows. The File menu must exist before the first Reopen row is met, which holds
            // because New and Open come earlier in the table.
            QMenu *&menu = m_menus[std::size_t(info.Menu)];
            if (menu == nullptr) {
                const QString title = QString::fromLatin1(MenuCaptions[int(info.Menu)]);
                // The recent files sit in a submenu of File.
                menu = info.Menu == M::Reopen ? Menu(M::File)->addMenu(title) : bar->addMenu(title);
                if (info.Menu == M::Reopen)
                    menu->setObjectName(QStringLiteral("ReopenMenu"));
            }
            if (info.SeparatorBefore)
                menu->addSeparator();
            menu->addAction(action);
        }
        if (info.ToolbarGroup > 0)
            groups[info.ToolbarGroup].append(action);
    }
    for (const QList<QAction *> &group : groups) {
        if (group.isEmpty())
            continue;
        // The separator goes in before each group but the first, so none leads or trails. Groups 1
        // and 2 give New, Open, Save, nullptr, Add room.
        if (!m_toolBarDefault.isEmpty())
            m_toolBarDefault.append(nullptr);
        m_toolBarDefault.append(group);
    }

    m_actionToolBar = new QToolBar(QStringLiteral("Toolbar"), &window);
    // Qt matches saved toolbar positions by object name, so changing this name or the unit bar's
    // would lose the places users have chosen. Both bars are still empty here and are filled by
    // the reset and load methods.
    m_actionToolBar->setObjectName(QStringLiteral("ActionToolBar"));
    m_actionToolBar->setIconSize(QSize(16, 16));
    m_actionToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    window.addToolBar(Qt::TopToolBarArea, m_actionToolBar);
    m_unitBar = new QToolBar(QStringLiteral("Unit bar"), &window);
    m_unitBar->setObjectName(QStringLiteral("DeviceAddActionToolBar"));
    m_unitBar->setIconSize(QSize(32, 32));
    m_unitBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window.addToolBar(Qt::LeftToolBarArea, m_unitBar);
}

QMenu *TMainActions::Menu(TMenuId id) const
{
    return m_menus[std::size_t(id)];
}

void TMainActions::OnTriggered(TActionId id, std::function<void()> handler)
{
    // The lambda drops the checked flag that the signal carries. With this object as the context,
    // the connection ends when it goes. A second call for the same id adds a handler and does not
    // replace the first.
    connect(Action(id), &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
}

void TMainActions::OnToggled(TActionId id, std::function<void(bool)> handler)
{
    // Unlike triggered, this signal also fires when code changes the check mark, so a handler must
    // expect calls that no user click caused.
    connect(Action(id), &QAction::toggled, this, [handler = std::move(handler)](bool on) { handler(on); });
}

void TMainActions::SetUnitBarActions(QList<QAction *> actions)
{
    // Only stored: the bar itself changes at the next reset or load. The list is both the default
    // layout and the full set of actions a saved unit bar may name.
    m_unitBarActions = std::move(actions);
}

void TMainActions::Apply(const TActionEnabling &enabling)
{
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        // Tests whether a value is present, not whether it is true; an action without one keeps
        // its state.
        if (enabling.Actions[i])
            m_actions[i]->setEnabled(*enabling.Actions[i]);
    }
    // Relies on the table having at least one Reopen row, since menus are created only for rows
    // that name them.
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
    // Puts back the items only; where the bar is docked does not change.
    FillBar(m_actionToolBar, m_toolBarDefault);
}

void TMainActions::LoadLayouts(const QString &folder)
{
    LoadUnitBarLayout(folder);
    LoadToolbarLayout(folder);
}

void TMainActions::LoadUnitBarLayout(const QString &folder)
{
    const QString fileName = folder + QLatin1Char('/') + UnitBarLayoutFile;
    // The default is laid out first, so a missing file needs no further work and raises no
    // message.
    ResetUnitBar();
    if (!QFileInfo::exists(fileName))
        return;
    QString problem;
    try {
        // Read only because it precedes the names in the file; SaveLayouts writes it empty for
        // this bar.
        QByteArray state;
        QStringList items;
        ReadLayout(fileName, state, items);
        // Every named item must be one of the unit bar's own actions.
        QList<QAction *> actions;
        // The names are resolved before the bar is touched, so a list with an unknown name never
        // reaches it.
        if (!ResolveItems(items, m_unitBarActions, actions)) {
            problem = QStringLiteral(
                "Inconsistency found in the unit bar settings. Unit bar has been restored to default.");
        } else if (items.isEmpty()) {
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
            // Any action made from the table is accepted, not just those on the default bar, so a
            // customised bar may hold Save As, for instance.
            if (!ResolveItems(items, m_window.findChildren<QAction *>(Qt::FindDirectChildrenOnly), actions))
                throw Exception(QStringLiteral("unknown action in the toolbar"));
            FillBar(m_actionToolBar, actions);
            // The state covers the whole window, so this also puts the unit bar in its saved
            // place. It comes after the items are laid out; when it fails, the handler below takes
            // them back to the default.
            if (!m_window.restoreState(state))
                throw Exception(QStringLiteral("tool bar positions unreadable"));
        } catch (const std::exception &) {
            ResetToolBar();
            CenteredMessageDlg(
                QStringLiteral("Problem reading the toolbar settings. Toolbar has been restored to default."),
                TMsgDlgType::mtError, mbOK);
        }
    }
    // The main menu is never taken from a file.
    m_window.menuBar()->setVisible(true);
}

void TMainActions::SaveLayouts(const QString &folder) const
{
    // The result is not checked here, because a folder that could not be created makes the first
    // WriteLayout throw. That exception goes to the caller, and the unit bar's file is then not
    // written.
    QDir().mkpath(folder);
    WriteLayout(folder + QLatin1Char('/') + ToolbarLayoutFile,
                LayoutBytes(m_window.saveState(), BarItems(m_actionToolBar)));
    // No window state is stored here, as the unit bar's position is already part of the state in
    // the toolbar's file.
    WriteLayout(folder + QLatin1Char('/') + UnitBarLayoutFile,
                LayoutBytes(QByteArray(), BarItems(m_unitBar)));
}

} // namespace lumidor
