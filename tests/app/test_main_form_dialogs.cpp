// lumidor-test: gui threaded
// The running main window opens each of its dialogs from its action, its status panel, its room
// tab menu or a device panel's request, and what the dialog did reaches the house. Also the
// file-type check at start and the modeless windows' places saved when the window goes.

#include "main_form_fixture.h"

#include "app/dialogs/about_box.h"
#include "app/dialogs/network_connections_form.h"
#include "app/dialogs/rename_form.h"
#include "app/dialogs/statistics_form.h"
#include "comm/network_server.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/macros.h"
#include "house/timers.h"
#include "house/ui/house_page_control.h"
#include "house/ui/macro_form.h"
#include "house/ui/program_device_form.h"
#include "house/ui/timer_form.h"
#include "house/ui/timer_overview_form.h"
#include "support/network_rig.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace lumidor::test {
namespace {

// Runs the real main window, raises the requests that open its dialogs, works in the dialog that
// comes up and then checks the house, the document or the window. The fixture writes the settings
// first, since the window reads them when it is built; OpenServing then starts the program on a
// two-room document. Modal dialogs hold up the call that opens them, so the work inside one is
// queued on the event loop before the request is made. The last two tests use the plain base
// fixture, because they need other settings from the start.
const QString Root;
constexpr int LM12 = 7;
constexpr int AW12 = 4; // programmed through the dialog
constexpr int Macro = UnitTypeMacro;

// Tests of this fixture set nothing up themselves: the constructor's settings must be in place
// before OpenServing creates the window.
class MainFormDialogs : public MainFormTest
{
protected:
    MainFormDialogs()
    {
        // A controller that never answers: the server still runs, the house is edited here.
        Settings().WriteInteger(Root, QStringLiteral("Serialv2"), 1);
        Settings().WriteString(Root, QStringLiteral("Com port"),
                               xdg->root() + QStringLiteral("/no-such-port"));
        // The network connections window depends on this. Without the setting the action stays
        // disabled, as NetworkConnectionsNeedTheWindowsOwnRunningServer shows.
        Settings().WriteBool(Root, QStringLiteral("Server"), true);
    }
    ~MainFormDialogs() override
    {
        // A modeless window left by a failed case goes with the window, not after it.
        form.reset();
    }

    // Room 0 is "Living" with one device of each of three unit types, room 1 is the empty
    // "Cellar". The tests rely on these positions and on each type occurring once, so a change
    // here reaches them all.
    TMainForm &OpenServing()
    {
        const QString doc = WriteHouseDocument(
            DataPath(QStringLiteral("dialogs.x10")),
            {{QStringLiteral("Living"), {LM12, AW12, Macro}}, {QStringLiteral("Cellar"), {}}});
        TRunningProgramOptions options;
        options.Arguments = {doc};
        options.Program.ConfigureServer = [](TNetworkServerOptions &server) {
            // Port 0 asks the system for a free port, so test programs running side by side do not
            // compete for a fixed one.
            server.Port = 0;
            server.LoopbackOnly = true;
            server.Timings = ShortNetworkTimings();
        };
        form = std::make_unique<TRunningProgram>(std::move(options));
        form->show();
        Settle();
        return *form;
    }

    // Finds the first device of the type in the open house, or null. The cases look the device up
    // again whenever they need it instead of keeping a pointer across dialogs that may change the
    // house. A window must be open.
    TDevice *DeviceOfType(int type) const
    {
        for (TDevice *device : form->House()->Devices()) {
            if (device->GetUnitType() == type)
                return device;
        }
        return nullptr;
    }
};

// Searches all descendants, and both the object name and the type T must match. The check is an
// EXPECT because gtest's ASSERT cannot be used in a function that returns a value; after a failure
// the caller gets null.
template <typename T> T *Child(const QWidget &parent, const char *name)
{
    T *child = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Sends a press and a release to the middle of the widget. Needed for the status panel, which is
// worked with the mouse and not through an action.
void Click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

TEST_F(MainFormDialogs, EachRequestOpensItsDialogAndItsResultReachesTheHouse)
{
    // A failed ASSERT inside OnModal leaves only that lambda, with the dialog still up, and the
    // request that opened it would then not return. The time limit is for that case.
    TWatchdog watchdog("main window dialogs", 120s);
    TMainForm &w = OpenServing();
    ASSERT_EQ(w.House()->RoomCount(), 2);
    ASSERT_NE(DeviceOfType(LM12), nullptr);

    // One row is one dialog, run in the order Open, OnModal, Check. Whether OnModal is empty also
    // tells the loop if a modal dialog is expected at all.
    struct Case
    {
        const char *Name;
        // Opens the dialog as the user would.
        std::function<void(TMainForm &)> Open;
        // Runs while the modal dialog is up (none: a modeless window).
        std::function<void(QWidget *modal)> OnModal;
        // What the house, the document or the window shows afterwards.
        std::function<void(TMainForm &)> Check;
    };
    const Case cases[] = {
        {"timer editor from the device panel",
         [this](TMainForm &f) { emit f.HousePageControl()->TimerEditorRequested(DeviceOfType(LM12), 0, 0); },
         [](QWidget *modal) {
             auto *editor = qobject_cast<TTimerForm *>(modal);
             ASSERT_NE(editor, nullptr);
             Child<QAbstractButton>(*editor, "btnNext")->click(); // the device had none: creates one
             Child<QAbstractButton>(*editor, "cmdAllWeek")->click();
             Child<QAbstractButton>(*editor, "cmdOK")->click();
         },
         [this](TMainForm &f) {
             EXPECT_TRUE(f.Modified());
             ASSERT_EQ(DeviceOfType(LM12)->Timers->Count(), 1);
             // Seven bits, one for each day of the week: the all-week button must have set them
             // all in the timer that Next created.
             EXPECT_EQ(DeviceOfType(LM12)->Timers->GetTimer(0)->Days, 0b1111111);
         }},
        {"macro editor from the device panel",
         [this](TMainForm &f) { emit f.HousePageControl()->MacroEditorRequested(DeviceOfType(Macro)); },
         [](QWidget *modal) {
             auto *editor = qobject_cast<TMacroForm *>(modal);
             ASSERT_NE(editor, nullptr);
             editor->SetDropDownLists(false);
             editor->MacroStringGridMouseDown(0, TMacroForm::colHouse); // the empty row: a new action
             // Ends the dialog with the accepted result directly, without going through a button.
             editor->done(QDialog::Accepted);
         },
         [this](TMainForm &f) {
             EXPECT_TRUE(f.Modified());
             EXPECT_GT(DeviceOfType(Macro)->OnMacro->Count(), 0);
         }},
        {"module programming from the device panel",
         [this](TMainForm &f) { emit f.HousePageControl()->ProgramRequested(DeviceOfType(AW12)); },
         [this](QWidget *modal) {
             auto *dialog = qobject_cast<TProgramDeviceForm *>(modal);
             ASSERT_NE(dialog, nullptr);
             EXPECT_EQ(dialog->Device(), DeviceOfType(AW12));
             // Cancelled on purpose: the check that follows shows that merely opening the dialog
             // does not mark the document changed.
             dialog->cmdCancel->click();
         },
         [](TMainForm &f) { EXPECT_FALSE(f.Modified()); }},
        {"timer overview from the Help menu",
         [](TMainForm &f) { f.Action(TActionId::TimerOverview)->trigger(); },
         [](QWidget *modal) {
             TTimerOverviewForm *overview = TTimerOverviewForm::Instance();
             ASSERT_NE(overview, nullptr);
             // The overview must itself be the active modal widget, not just exist. After the
             // reject, Check wants Instance() to be null again.
             EXPECT_EQ(modal, overview);
             overview->reject();
         },
         [](TMainForm &) { EXPECT_EQ(TTimerOverviewForm::Instance(), nullptr); }},
        {"about box from the Help menu", [](TMainForm &f) { f.Action(TActionId::About)->trigger(); },
         [](QWidget *modal) {
             ASSERT_NE(AboutBox(), nullptr);
             EXPECT_EQ(modal, AboutBox());
             // The mail link is the build's support address, or there is none.
             const QLabel *mail = AboutBox()->lblMail;
             EXPECT_EQ(mail->isHidden() ? QString() : mail->text(), SupportMailAddress());
             AboutBox()->cmdOK->click();
         },
         [](TMainForm &) { EXPECT_EQ(AboutBox(), nullptr); }},
        {"rename from the room tab menu",
         [](TMainForm &f) {
             // Rename works on the current tab, so "Cellar" is selected first. The action is then
             // triggered directly, without popping the menu up.
             f.HousePageControl()->setCurrentIndex(1);
             f.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("RenameMenuItem"))->trigger();
         },
         [](QWidget *modal) {
             auto *rename = qobject_cast<TRenameForm *>(modal);
             ASSERT_NE(rename, nullptr);
             EXPECT_EQ(rename->txtRename->text(), QStringLiteral("Cellar"));
             rename->txtRename->setText(QStringLiteral("Wine cellar"));
             QTest::keyClick(rename->txtRename, Qt::Key_Return);
         },
         [](TMainForm &f) {
             EXPECT_TRUE(f.Modified());
             EXPECT_EQ(f.House()->Room(1)->Name(), QStringLiteral("Wine cellar"));
             // The name is kept in two places, the room and its tab, and both must follow the
             // dialog.
             EXPECT_EQ(f.HousePageControl()->tabText(1), QStringLiteral("Wine cellar"));
         }},
        {"statistics from the Help menu",
         [](TMainForm &f) { f.Action(TActionId::Statistics)->trigger(); },
         {},
         [](TMainForm &) {
             ASSERT_NE(StatisticsForm(), nullptr);
             EXPECT_TRUE(StatisticsForm()->isVisible());
             // Deleted here so that the next case, which opens the same window another way, cannot
             // pass on this one.
             delete StatisticsForm();
         }},
        {"statistics from the memory-use panel",
         [](TMainForm &f) {
             // The panel acts while the program shows the memory's use: the controller is active.
             f.Core().Gateway()->SetActive(true);
             // The text arrives through the event loop some time after the controller becomes
             // active, so the wait keeps processing events until the panel shows something.
             // Clicking earlier would find the panel without its function.
             ASSERT_TRUE(WaitUntil([&] {
                 Settle();
                 return !f.StatusPanel(6)->text().isEmpty();
             }));
             Click(f.StatusPanel(6));
         },
         {},
         [](TMainForm &f) {
             ASSERT_NE(StatisticsForm(), nullptr);
             delete StatisticsForm();
             // Puts the controller back to inactive, so the cases that follow start as the earlier
             // ones did.
             f.Core().Gateway()->SetActive(false);
         }},
        {"network connections from the Help menu",
         [](TMainForm &f) {
             EXPECT_TRUE(f.Action(TActionId::NetworkConnections)->isEnabled());
             f.Action(TActionId::NetworkConnections)->trigger();
         },
         {},
         [](TMainForm &) {
             ASSERT_NE(NetworkConnectionsForm(), nullptr);
             EXPECT_TRUE(NetworkConnectionsForm()->isVisible());
             delete NetworkConnectionsForm();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The rows share one window. Without this the timer and macro edits would still count as
        // changes when the programming case expects an unmodified document.
        w.SetModified(false);
        bool ran = false;
        if (c.OnModal) {
            // Must be queued before Open: a modal dialog runs its own event loop inside that call,
            // and that loop is what fires the timer. Capturing by reference holds because the work
            // is done before this pass of the loop ends.
            QTimer::singleShot(0, qApp, [&] {
                ran = true;
                c.OnModal(QApplication::activeModalWidget());
            });
        }
        c.Open(w);
        Settle();
        // For a modeless row nothing was queued, so ran stays false and must equal the empty
        // OnModal. For a modal row it proves the dialog work really took place.
        EXPECT_EQ(ran, bool(c.OnModal));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        c.Check(w);
    }
}

TEST_F(MainFormDialogs, RoomTabMenuAddsAndRemovesRoomsWithinItsLimits)
{
    TWatchdog watchdog("room tab menu", 60s);
    TMainForm &w = OpenServing();
    w.HousePageControl()->setCurrentIndex(0);
    // With tab 0 current, the new room lands at index 1, between "Living" and "Cellar", and
    // becomes the current tab.
    w.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("AddMenuItem"))->trigger();
    ASSERT_EQ(w.House()->RoomCount(), 3);
    EXPECT_EQ(w.House()->Room(1)->Name(), QStringLiteral("New"));
    EXPECT_EQ(w.HousePageControl()->currentIndex(), 1);
    EXPECT_TRUE(w.Modified());

    // Down to one room: that one cannot be removed.
    w.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("RemoveMenuItem"))->trigger();
    // Two removals take the three rooms down to one.
    w.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("RemoveMenuItem"))->trigger();
    ASSERT_EQ(w.House()->RoomCount(), 1);
    // The menu is not popped up here, so the signal Qt sends before showing one is emitted by hand
    // to bring the items' enabled states up to date.
    emit w.TabSheetPopUp()->aboutToShow();
    EXPECT_FALSE(w.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("RemoveMenuItem"))->isEnabled());
    EXPECT_TRUE(w.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("RenameMenuItem"))->isEnabled());
    // Triggered although disabled: the count must still be 1 afterwards.
    w.TabSheetPopUp()->findChild<QAction *>(QStringLiteral("RemoveMenuItem"))->trigger();
    EXPECT_EQ(w.House()->RoomCount(), 1);
}

TEST_F(MainFormDialogs, ModelessWindowsSaveTheirPlacesWhenTheMainWindowGoes)
{
    TWatchdog watchdog("dialog places", 60s);
    TMainForm &w = OpenServing();
    w.Action(TActionId::Statistics)->trigger();
    w.Action(TActionId::NetworkConnections)->trigger();
    ASSERT_NE(StatisticsForm(), nullptr);
    ASSERT_NE(NetworkConnectionsForm(), nullptr);
    // The two windows get different positions, so that a place saved under the other window's
    // section would show up as 211 instead of 123.
    StatisticsForm()->move(123, 77);
    NetworkConnectionsForm()->move(211, 99);
    Settle();
    // Destroying the main window must also destroy both modeless windows, and their places are
    // read from the settings only after that.
    form.reset();
    EXPECT_EQ(StatisticsForm(), nullptr);
    EXPECT_EQ(NetworkConnectionsForm(), nullptr);
    EXPECT_EQ(Settings().ReadInteger(keys::Statistics::Section, QStringLiteral("Left"), 0), 123);
    EXPECT_EQ(Settings().ReadInteger(keys::NetworkConnections::Section, QStringLiteral("Left"), 0), 211);
}

TEST_F(MainFormTest, NetworkConnectionsNeedTheWindowsOwnRunningServer)
{
    Settings().WriteString(Root, QStringLiteral("Com port"), xdg->root() + QStringLiteral("/no-such-port"));
    TMainForm &w = Open();
    // Two states are accepted: no server object at all, or one that is not running. The action
    // must be disabled in both.
    EXPECT_TRUE(w.Core().NetworkServer() == nullptr || !w.Core().NetworkServer()->Running());
    EXPECT_FALSE(w.Action(TActionId::NetworkConnections)->isEnabled());
}

// Each row starts a fresh window with the flag already written, as the check belongs to the start.
// The flag is finally read with a default of true, so a missing key would fail too: in the first
// row it stays false, in the second the answer "No" has to turn true into false.
TEST_F(MainFormTest, FileTypeCheckAsksOnlyWhenTheAssociationWasRegistered)
{
    struct
    {
        const char *Name;
        bool Registered;
        int Questions;
    } cases[] = {{"never registered: the desktop is not asked", false, 0},
                 {"registered, association gone: repair offered", true, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Settings().WriteString(Root, QStringLiteral("Com port"),
                               xdg->root() + QStringLiteral("/no-such-port"));
        Settings().Write(keys::Desktop::FileTypeRegistered, c.Registered);
        MessageDlgHook::Reset();
        MessageDlgHook::SetNextAnswer(mrNo);
        Open();
        form.reset();
        int questions = 0;
        // Counts only boxes that begin with the file-type text, so another message at start does
        // not disturb the result.
        for (const TMessageDlgRequest &box : MessageDlgHook::Requests())
            questions += box.Text.startsWith(QStringLiteral("x10 filetype is not associated")) ? 1 : 0;
        EXPECT_EQ(questions, c.Questions);
        // "No" forgets the association; nothing was written to the desktop.
        EXPECT_FALSE(
            Settings().ReadBool(keys::Desktop::Section, keys::Desktop::FileTypeRegistered.Key, true));
    }
}

} // namespace
} // namespace lumidor::test
