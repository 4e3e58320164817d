// lumidor-test: gui
// The macro editor on a recording controller: a macro loads into the grid and goes back exactly
// as edited (new rows through the lists, levels, delays, deleted and moved rows), Cancel changes
// nothing, and the check boxes prune or replace the macros as the user is told.

#include "../house_fixture.h"

#include "house/house_file.h"
#include "house/ui/macro_form.h"
#include "platform/ui/message_dlg.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace lumidor::test {
namespace {

// The three types differ in the functions the editor offers or accepts for them, so each test adds
// the type whose rows it needs.
constexpr TUnitType AM12 = 1;
constexpr TUnitType LD11 = 6; // dimmer with preset dim and the house-wide extended codes
constexpr TUnitType LM12 = 7;
using F = TX10Function;
using X = TExtendedCode;

// Builds an action with the delay right after the function, because most rows need no more than
// that. The order differs from TMacroAction's constructor, which takes the extended code before
// the level and the delay last.
TMacroAction Action(THouseCode house, TUnitCode unit, TX10Function function, int delayMinutes = 0,
                    TDimLevel dims = 0, TExtendedCode ext = X::PresetDimLevel,
                    TDimDuration duration = TDimDuration::Seconds3_7, bool brightenFirst = false)
{
    return TMacroAction(house, unit, function, ext, dims, duration, brightenFirst,
                        MinutesToTime(delayMinutes));
}

// The actions of a macro, one line each: "A1 Dim ext=0 dims=40 dur=0 bf=1 delay=5".
QStringList Lines(const TMacroActionList &macro)
{
    // Text lines make a failed comparison readable. They cover the actions alone: flags of the
    // macro such as StoreInInterface or OffIsOn do not appear and are checked separately.
    QStringList lines;
    for (int i = 0; i < macro.Count(); ++i) {
        const TMacroAction &a = macro.GetAction(i);
        lines.append(AddressText(a.House, a.Unit) + QLatin1Char(' ') + FunctionName(a.Function) +
                     QStringLiteral(" ext=") + QString::number(int(a.ExtCode)) + QStringLiteral(" dims=") +
                     QString::number(a.Dims) + QStringLiteral(" dur=") + QString::number(int(a.DimDuration)) +
                     QStringLiteral(" bf=") + QString::number(int(a.BrightenFirst)) +
                     QStringLiteral(" delay=") + QString::number(a.DelayMinutes()));
    }
    return lines;
}

class MacroFormTest : public HouseFixture
{
protected:
    // The hook is shared by all tests in the process, so it is reset before and after each one;
    // otherwise a left-over answer or request would show up in the next test.
    MacroFormTest() { MessageDlgHook::Reset(); }
    ~MacroFormTest() override { MessageDlgHook::Reset(); }

    // The editor of the device's macros, lists kept closed.
    std::unique_ptr<TMacroForm> Open(TDevice *device)
    {
        // The form gets the device's own macros, not copies, so tests read the results from the
        // owner, in places even before the form is closed.
        auto form = std::make_unique<TMacroForm>(house, *device->OnMacro, *device->OffMacro, device->House,
                                                 device->Unit);
        form->SetDropDownLists(false);
        return form;
    }
    // The cells of a row from house code to dim duration, '|' between; "+bf" when brighten-first is set.
    static QString Row(const TMacroForm &form, int row)
    {
        // An extended preset dim on A3 after 90 minutes reads "A|3|Extended code|Preset dim
        // level|1:30|60|30 seconds"; cells without a value leave nothing between the bars.
        QStringList cells;
        for (int c = TMacroForm::colHouse; c <= TMacroForm::colDimDuration; ++c)
            cells.append(form.Cell(row, c));
        return cells.join(QLatin1Char('|')) + (form.BrightenFirst(row) ? QStringLiteral("+bf") : QString());
    }
    static QStringList Entries(const QComboBox *combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    }
    // Picks an entry as a user would, by its text. The list must have been opened by a mouse down
    // on its cell first, hence the check that it is not hidden. A failed ASSERT leaves this helper
    // but not the calling test.
    static void Choose(QComboBox *combo, const QString &text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString() << " not in " << Entries(combo).join(',').toStdString();
        ASSERT_FALSE(combo->isHidden());
        combo->setCurrentIndex(index);
    }
};

// Loads one action of each kind, checks how each is shown, then closes with OK without an edit.
// What comes back must equal the copies, including values that the grid does not show.
TEST_F(MacroFormTest, EveryKindOfActionLoadsAndGoesBackUnchanged)
{
    AddAt(LM12, 'A', 1);
    AddAt(AM12, 'A', 2);
    AddAt(LD11, 'A', 3);
    TDevice *owner = AddAt(UnitTypeMacro, 'P', 16);
    TMacroActionList &on = *owner->OnMacro;
    on.Add(Action('A', 2, F::On, 5));
    on.Add(Action('A', 1, F::Dim, 0, 40, X::PresetDimLevel, TDimDuration::Seconds3_7, true));
    on.Add(Action('A', 3, F::ExtendedCode, 90, 60, X::PresetDimLevel, TDimDuration::Seconds30));
    // The duration of 3.7 seconds is shown as an empty cell, unlike the 30 seconds of the action
    // above.
    on.Add(Action('A', 3, F::ExtendedCode, 0, 100, X::PresetDimLevel, TDimDuration::Seconds3_7));
    // 240 minutes is the longest delay the editor keeps, shown as 4:00. The action is stored with
    // unit 1 although its row says All.
    on.Add(Action('A', 1, F::AllLightsOn, 240));
    // Meant for all house codes: the row shows All and no unit, yet the stored address A1 must
    // come back unchanged.
    on.Add(Action('A', 1, F::ExtendedCode, 0, 0, X::OpenAllShuttersAllHouseCodes));
    on.Add(Action('A', 1, F::ExtendedCode, 0, 0, X::AllUnitsOnExtended));
    on.Add(Action('A', 1, F::Bright, 1, 20));
    owner->OffMacro->Add(Action('A', 2, F::Off));
    // Copied before the form opens, because the form works on the originals.
    const auto onCopy = on.Clone();
    const auto offCopy = owner->OffMacro->Clone();

    auto form = Open(owner);
    ASSERT_EQ(form->ActionRowCount(), 8);
    EXPECT_EQ(form->MacroStringGrid->rowCount(), 9); // the empty row below
    const QStringList rows = {
        QStringLiteral("A|2|On||0:05||"),
        QStringLiteral("A|1|Dim||0:00|40|+bf"),
        QStringLiteral("A|3|Extended code|Preset dim level|1:30|60|30 seconds"),
        QStringLiteral("A|3|Extended code|Preset dim level|0:00|100|"),
        QStringLiteral("A|All|All lights on||4:00||"),
        QStringLiteral("All||Extended code|Open all shutters for all house codes|0:00||"),
        QStringLiteral("A|All|Extended code|All units on (extended)|0:00||"),
        QStringLiteral("A|1|Bright||0:01|20|"),
    };
    for (int row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(Row(*form, row), rows[row]) << row;
        EXPECT_EQ(form->Cell(row, TMacroForm::colNumber), QString::number(row + 1));
    }
    // The empty row carries no number and is the current row when the form opens.
    EXPECT_EQ(form->Cell(8, TMacroForm::colNumber), QString());
    EXPECT_EQ(form->MacroStringGrid->currentRow(), 8);
    form->done(mrOk);
    // The lines are compared first for a readable failure; IsEqual then compares the macros
    // themselves.
    EXPECT_EQ(Lines(on), Lines(*onCopy));
    EXPECT_TRUE(on.IsEqual(*onCopy));
    EXPECT_TRUE(owner->OffMacro->IsEqual(*offCopy));
}

// Takes one new action through the lists from left to right. Each choice can change the cells
// after it, so the whole row is checked at nearly every step.
TEST_F(MacroFormTest, NewRowFollowsTheListsThroughAnEdit)
{
    // Only house B has devices; the macro unit itself is not offered.
    AddAt(LM12, 'B', 2);
    AddAt(AM12, 'B', 5);
    TDevice *owner = AddAt(UnitTypeMacro, 'B', 9);
    auto form = Open(owner);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTableWidget *grid = form->MacroStringGrid;
    // A real click on the empty row makes it an action.
    const QRect cell = grid->visualRect(grid->model()->index(0, TMacroForm::colFunction));
    // Cells are hit through the viewport, whose coordinates visualRect uses; the form must be
    // exposed first so that the cells have their place.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(form->ActionRowCount(), 1);
    EXPECT_EQ(Row(*form, 0),
              QStringLiteral("All||Extended code|Open all shutters for all house codes|0:00||"));
    // The click turned row 0 into an action and added a new empty row below it, which becomes the
    // current one.
    EXPECT_EQ(grid->currentRow(), 1);

    form->MacroStringGridMouseDown(0, TMacroForm::colHouse);
    // House codes are offered when they have a device to switch, with All in front.
    EXPECT_EQ(Entries(form->cboHouseCode), (QStringList{QStringLiteral("All"), QStringLiteral("B")}));
    Choose(form->cboHouseCode, QStringLiteral("B"));
    EXPECT_TRUE(form->cboHouseCode->isHidden());
    // With a single house chosen, the command for all house codes no longer fits and becomes the
    // one for that house, with the unit set to All.
    EXPECT_EQ(Row(*form, 0), QStringLiteral("B|All|Extended code|Open all shutters|0:00||"));

    form->MacroStringGridMouseDown(0, TMacroForm::colUnit);
    EXPECT_EQ(Entries(form->cboDeviceCode),
              (QStringList{QStringLiteral("All"), QStringLiteral("2"), QStringLiteral("5")}));
    Choose(form->cboDeviceCode, QStringLiteral("2"));
    // A single LM12 does not take the shutter command, so the function falls back to On and the
    // extended code is cleared.
    EXPECT_EQ(Row(*form, 0), QStringLiteral("B|2|On||0:00||"));

    form->MacroStringGridMouseDown(0, TMacroForm::colFunction);
    EXPECT_EQ(Entries(form->cboFunctionCode), (QStringList{QStringLiteral("On"), QStringLiteral("Off"),
                                                           QStringLiteral("Dim"), QStringLiteral("Bright")}));
    Choose(form->cboFunctionCode, QStringLiteral("Dim"));
    // Dim takes a level, so its cell now shows 0 where it was empty for On.
    EXPECT_EQ(Row(*form, 0), QStringLiteral("B|2|Dim||0:00|0|"));

    form->MacroStringGridMouseDown(0, TMacroForm::colDim);
    ASSERT_FALSE(form->tbDim->isHidden());
    form->tbDim->setValue(40);
    form->MacroStringGridMouseDown(0, TMacroForm::colBrightenFirst); // leaving the slider applies it
    EXPECT_TRUE(form->tbDim->isHidden());
    form->MacroStringGridMouseDown(0, TMacroForm::colDelay);
    ASSERT_FALSE(form->DelayPicker->isHidden());
    form->DelayPicker->setTime(QTime(0, 10));
    // Applies the time still in the picker, as a move to another cell would.
    form->CommitEditor();
    EXPECT_EQ(Row(*form, 0), QStringLiteral("B|2|Dim||0:10|40|+bf"));

    form->done(mrOk);
    // The extended code the row started with has left no trace: the action is stored with ext=0.
    EXPECT_EQ(Lines(*owner->OnMacro),
              QStringList{QStringLiteral("B2 Dim ext=0 dims=40 dur=0 bf=1 delay=10")});
    EXPECT_TRUE(owner->OffMacro->IsEmpty());
}

// Switching from Dim to On and back brings the old level of 40 back, but not brighten-first, which
// has to be set again.
TEST_F(MacroFormTest, LevelKeptAsideWhileTheFunctionTakesNone)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::Dim, 0, 40, X::PresetDimLevel, TDimDuration::Seconds3_7, true));
    auto form = Open(owner);
    form->MacroStringGridMouseDown(0, TMacroForm::colFunction);
    Choose(form->cboFunctionCode, QStringLiteral("On"));
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|On||0:00||")); // level and brighten-first gone
    form->MacroStringGridMouseDown(0, TMacroForm::colFunction);
    Choose(form->cboFunctionCode, QStringLiteral("Dim"));
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|Dim||0:00|40|"));
}

TEST_F(MacroFormTest, ListClosedWithoutChoiceLeavesTheCell)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::Off));
    auto form = Open(owner);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Open switches the pop-ups off for the other tests; this one needs a real list that can be
    // closed without a choice.
    form->SetDropDownLists(true);
    form->MacroStringGridMouseDown(0, TMacroForm::colFunction);
    ASSERT_FALSE(form->cboFunctionCode->isHidden());
    form->cboFunctionCode->hidePopup();
    // The combo box may be hidden a little after its pop-up closes, so the test waits for it.
    EXPECT_TRUE(WaitUntil([&] { return form->cboFunctionCode->isHidden(); }));
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|Off||0:00||"));
    // Escape in the list does the same.
    form->MacroStringGridMouseDown(0, TMacroForm::colHouse);
    form->cboHouseCode->hidePopup();
    // The pop-up is closed first, so that the key reaches the combo box itself.
    QTest::keyClick(form->cboHouseCode, Qt::Key_Escape);
    EXPECT_TRUE(form->cboHouseCode->isHidden());
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|Off||0:00||"));
}

// Four hours is the limit and still allowed: 4:00 stays, while 4:01 and 23:59 turn into 0:00
// instead of being cut down to 4:00.
TEST_F(MacroFormTest, DelaysAboveFourHoursBecomeZero)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::On, 30));
    auto form = Open(owner);
    const struct
    {
        QTime Entered;
        const char *Cell;
    } cases[] = {
        {QTime(4, 0), "4:00"}, {QTime(4, 1), "0:00"}, {QTime(23, 59), "0:00"}, {QTime(0, 7), "0:07"}};
    for (const auto &c : cases) {
        form->MacroStringGridMouseDown(0, TMacroForm::colDelay);
        form->DelayPicker->setTime(c.Entered);
        // The picker itself must jump to zero on entry, before anything is committed, so the user
        // sees what will be stored.
        if (QLatin1String(c.Cell) == QLatin1String("0:00")) {
            EXPECT_EQ(form->DelayPicker->time(), QTime(0, 0)) << "the moment it is entered";
        }
        form->CommitEditor();
        EXPECT_EQ(form->Cell(0, TMacroForm::colDelay), QLatin1String(c.Cell));
    }
}

TEST_F(MacroFormTest, RowsAreDeletedAndMoved)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::On, 1));
    owner->OnMacro->Add(Action('A', 1, F::Off, 2));
    owner->OnMacro->Add(Action('A', 1, F::Bright, 3, 10));
    auto form = Open(owner);
    // Row 0 goes to place 2 and the others move up: On, Off, Bright becomes Off, Bright, On. The
    // two moves after it must not change that order.
    form->MacroStringGridRowMoved(0, 2);
    form->MacroStringGridRowMoved(1, 3); // onto the empty row: undone
    form->MacroStringGridRowMoved(3, 0); // from the empty row: undone
    EXPECT_EQ(form->Cell(0, TMacroForm::colFunction), QStringLiteral("Off"));
    EXPECT_EQ(form->Cell(1, TMacroForm::colFunction), QStringLiteral("Bright"));
    EXPECT_EQ(form->Cell(2, TMacroForm::colFunction), QStringLiteral("On"));
    // Numbers belong to the places, not to the actions, so On is now number 3.
    EXPECT_EQ(form->Cell(2, TMacroForm::colNumber), QStringLiteral("3"));

    // Takes out Bright. The current row stays at index 1, where On has moved up, and so the Delete
    // key below removes On.
    form->MacroStringGridMouseDown(1, TMacroForm::colRemove);
    ASSERT_EQ(form->ActionRowCount(), 2);
    EXPECT_EQ(form->MacroStringGrid->currentRow(), 1);
    EXPECT_EQ(form->Cell(1, TMacroForm::colNumber), QStringLiteral("2"));
    QTest::keyClick(form->MacroStringGrid, Qt::Key_Delete);
    ASSERT_EQ(form->ActionRowCount(), 1);
    EXPECT_EQ(form->MacroStringGrid->currentRow(), 1); // the empty row
    QTest::keyClick(form->MacroStringGrid, Qt::Key_Delete);
    EXPECT_EQ(form->ActionRowCount(), 1); // the empty row stays

    form->done(mrOk);
    // Off was added with a delay of two minutes, which shows that the right action is left.
    EXPECT_EQ(Lines(*owner->OnMacro), QStringList{QStringLiteral("A1 Off ext=0 dims=0 dur=0 bf=0 delay=2")});
}

// A macro is stored with a one-byte action count: the editor stops at 255 actions with a
// message, so the document stays savable.
TEST_F(MacroFormTest, AMacroStopsAtTheMostADocumentCanHold)
{
    AddAt(AM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    // One action short of the limit, so that the first click below is still allowed and the second
    // is not.
    for (int i = 0; i < 254; ++i)
        owner->OnMacro->Add(Action('A', 1, i % 2 == 0 ? F::On : F::Off));
    auto form = Open(owner);
    // Answers the message at once, as no user is there to close it; the requests are still
    // recorded and counted below.
    MessageDlgHook::SetResponder([](const TMessageDlgRequest &) { return int(mrOk); });
    form->MacroStringGridMouseDown(254, TMacroForm::colFunction); // the 255th
    ASSERT_EQ(form->ActionRowCount(), 255);
    // Reaching the limit is no reason for a message; trying to go past it is.
    EXPECT_TRUE(MessageDlgHook::Requests().isEmpty());
    form->MacroStringGridMouseDown(255, TMacroForm::colHouse); // one more
    EXPECT_EQ(form->ActionRowCount(), 255);
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests().at(0).Text, QStringLiteral("A macro can hold at most 255 actions."));
    form->done(mrOk);
    EXPECT_EQ(owner->OnMacro->Count(), 255);
    QByteArray document;
    // Really writing the document shows that a macro filled to the limit can be stored.
    const THouseFileResult saved = WriteHouseDocument(house, document);
    EXPECT_TRUE(saved.Ok) << saved.Error.toStdString();
}

TEST_F(MacroFormTest, RowDraggedByItsNumber)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::On, 1));
    owner->OnMacro->Add(Action('A', 1, F::Off, 2));
    auto form = Open(owner);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTableWidget *grid = form->MacroStringGrid;
    // Asks the grid at each use, so the point fits the rows as they are at that moment.
    const auto centre = [&](int row) {
        return grid->visualRect(grid->model()->index(row, TMacroForm::colNumber)).center();
    };
    // The drag starts on the number cell, and the row under the release decides where the action
    // goes.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre(2)); // onto the empty row: undone
    EXPECT_EQ(form->Cell(0, TMacroForm::colFunction), QStringLiteral("On"));
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre(1));
    form->done(mrOk);
    EXPECT_EQ(Lines(*owner->OnMacro), (QStringList{QStringLiteral("A1 Off ext=0 dims=0 dur=0 bf=0 delay=2"),
                                                   QStringLiteral("A1 On ext=0 dims=0 dur=0 bf=0 delay=1")}));
}

// Opens the editor the way the program does, through EditDeviceMacros. The case that changes the
// macros is last, because the others compare with the copies taken at the start.
TEST_F(MacroFormTest, OpenerMarksChangesAndCancelPutsTheMacrosBack)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->SetCaption(QStringLiteral("Evening"));
    owner->OnMacro->Add(Action('A', 1, F::On, 1));
    owner->OffMacro->Add(Action('A', 1, F::Off, 0));
    const auto onCopy = owner->OnMacro->CloneWithInitiators();
    const auto offCopy = owner->OffMacro->CloneWithInitiators();
    const struct
    {
        const char *Name;
        bool Edit;
        int Result;
        int Modified;
    } cases[] = {
        {"cancel", true, mrCancel, 0}, {"ok unchanged", false, mrOk, 0}, {"ok changed", true, mrOk, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The counters are cleared for each case, so that they show what this one opening of the
        // editor did.
        shell.Modified = shell.SyncChecks = 0;
        QString title;
        // EditDeviceMacros does not return until the form is closed, so the steps are queued first
        // and run inside the form's own event loop.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TMacroForm *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            title = form->windowTitle();
            form->SetDropDownLists(false);
            if (c.Edit) {
                form->MacroStringGridMouseDown(1, TMacroForm::colHouse); // a new row
                // With the new action already in row 1, removing row 0 leaves just that one.
                form->MacroStringGridMouseDown(0, TMacroForm::colRemove);
            }
            form->done(c.Result);
        });
        EditDeviceMacros(*owner);
        EXPECT_EQ(title, QStringLiteral("Macro - Evening"));
        EXPECT_EQ(shell.Modified, c.Modified);
        EXPECT_EQ(shell.SyncChecks, c.Modified);
        if (c.Modified == 0) {
            EXPECT_TRUE(owner->OnMacro->IsEqual(*onCopy));
            EXPECT_TRUE(owner->OffMacro->IsEqual(*offCopy));
        } else {
            // The remaining action is the unedited new row: the command to open all shutters for
            // all house codes, whose extended code has the number 3.
            EXPECT_EQ(Lines(*owner->OnMacro),
                      QStringList{QStringLiteral("A1 Extended code ext=3 dims=0 dur=0 bf=0 delay=0")});
        }
    }
}

// The only device is the macro unit, which is not offered as a target, so there would be nothing
// to choose in the lists. The user gets a message instead of the form.
TEST_F(MacroFormTest, NothingToSwitchOpensNoEditor)
{
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    EditDeviceMacros(*owner);
    EXPECT_EQ(shell.Messages, QStringList{QStringLiteral("I: No devices available to use in macro.")});
}

TEST_F(MacroFormTest, DeviceRemovedWhileOpenAborts)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::On));
    bool closed = false;
    QTimer::singleShot(0, [&] {
        // The removal happens while the form is open and works on this device's macros. The form
        // must be gone as soon as the call returns, which is why `closed` is read right after it.
        house.RemoveDeviceFromRoom(owner);
        closed = QApplication::activeModalWidget() == nullptr;
    });
    EditDeviceMacros(*owner);
    EXPECT_TRUE(closed);
    EXPECT_EQ(shell.Modified, 1); // the removal, not the editor
}

// Play and Stop run on the computer, so they cannot stay once the macro is to be stored in the
// interface. Both macros are pruned, not just the one shown in the grid.
TEST_F(MacroFormTest, StoreInInterfaceRemovesComputerFunctions)
{
    AddAt(LM12, 'A', 1);
    AddAt(UnitTypeMediaPlayer, 'A', 5);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    // Starts with both macros kept out of the interface, so that the media player's functions are
    // allowed and the click below switches the box on.
    owner->OnMacro->StoreInInterface = owner->OffMacro->StoreInInterface = false;
    owner->OnMacro->Add(Action('A', 5, F::Play));
    owner->OnMacro->Add(Action('A', 1, F::On));
    owner->OffMacro->Add(Action('A', 5, F::Stop));
    auto form = Open(owner);
    EXPECT_TRUE(form->chkStoreInInterface->isEnabled());
    EXPECT_FALSE(form->chkStoreInInterface->isChecked());
    form->MacroStringGridMouseDown(0, TMacroForm::colFunction);
    EXPECT_EQ(Entries(form->cboFunctionCode),
              (QStringList{QStringLiteral("Play"), QStringLiteral("Stop"), QStringLiteral("Next"),
                           QStringLiteral("Previous")}));
    form->CommitEditor();
    // The answer must be set before the click, because the message appears while the click is
    // still being handled.
    MessageDlgHook::SetNextAnswer(mrOk);
    form->chkStoreInInterface->click();
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests().at(0).Text,
              QStringLiteral("The interface does not support some of the functions in this macro.\n"
                             "Automatically removed these functions from the macro.\n"
                             "You'll have to save your file manually if you want to keep these changes."));
    ASSERT_EQ(form->ActionRowCount(), 1);
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|On||0:00||"));
    // The Off macro held nothing but Stop, so it is empty at once, before the form is closed.
    EXPECT_TRUE(owner->OffMacro->IsEmpty());
    // The media player is no longer offered.
    form->MacroStringGridMouseDown(0, TMacroForm::colUnit);
    EXPECT_EQ(Entries(form->cboDeviceCode), (QStringList{QStringLiteral("All"), QStringLiteral("1")}));
    form->done(mrOk);
    // The one check box stands for both macros, so both get the flag.
    EXPECT_TRUE(owner->OnMacro->StoreInInterface);
    EXPECT_TRUE(owner->OffMacro->StoreInInterface);
}

TEST_F(MacroFormTest, ComputerPowerUnitRowsExecute)
{
    AddAt(LM12, 'A', 1);
    AddAt(UnitTypeShutDown, 'A', 6);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    // The shut-down unit's function belongs to the computer, so the macro must not be set to be
    // stored in the interface.
    owner->OnMacro->StoreInInterface = false;
    auto form = Open(owner);
    form->MacroStringGridMouseDown(0, TMacroForm::colHouse); // the empty row: a new action
    form->MacroStringGridMouseDown(0, TMacroForm::colHouse);
    Choose(form->cboHouseCode, QStringLiteral("A"));
    form->MacroStringGridMouseDown(0, TMacroForm::colUnit);
    EXPECT_EQ(Entries(form->cboDeviceCode),
              (QStringList{QStringLiteral("All"), QStringLiteral("1"), QStringLiteral("6")}));
    Choose(form->cboDeviceCode, QStringLiteral("6"));
    // Choosing unit 6 also sets the function to Execute, without a visit to the function list.
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|6|Execute||0:00||"));
    form->done(mrOk);
    EXPECT_EQ(Lines(*owner->OnMacro),
              QStringList{QStringLiteral("A6 Execute ext=0 dims=0 dur=0 bf=0 delay=0")});
}

// Switching the trigger on fills each macro with a single action on the macro unit's own address,
// C3. Switching it off empties both; the earlier action on A1 does not come back.
TEST_F(MacroFormTest, DirectMacroTriggerReplacesBothMacros)
{
    controller.Caps = DriverCapabilities(TInterfaceKind::CM15A);
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'C', 3);
    // Set beforehand to show that the direct trigger clears it: On and Off then need separate
    // macros.
    owner->OnMacro->OffIsOn = true;
    owner->OnMacro->Add(Action('A', 1, F::On));
    auto form = Open(owner);
    EXPECT_FALSE(form->chkStoreInInterface->isEnabled()); // no interface memory
    EXPECT_TRUE(form->chkDirectMacroTrigger->isEnabled());
    form->chkDirectMacroTrigger->click();
    EXPECT_EQ(Lines(*owner->OnMacro), QStringList{QStringLiteral("C3 On ext=0 dims=0 dur=0 bf=0 delay=0")});
    EXPECT_EQ(Lines(*owner->OffMacro), QStringList{QStringLiteral("C3 Off ext=0 dims=0 dur=0 bf=0 delay=0")});
    EXPECT_FALSE(owner->OnMacro->OffIsOn);
    // While the trigger is on, its actions are fixed and the user cannot change to the Off page.
    EXPECT_FALSE(form->PageControl->tabBar()->isEnabled());
    EXPECT_FALSE(form->chkOffIsOn->isEnabled());
    EXPECT_EQ(Row(*form, 0), QStringLiteral("C|3|On||0:00||"));
    form->chkDirectMacroTrigger->click();
    EXPECT_TRUE(owner->OnMacro->IsEmpty());
    EXPECT_TRUE(owner->OffMacro->IsEmpty());
    EXPECT_TRUE(form->PageControl->tabBar()->isEnabled());
    EXPECT_EQ(form->ActionRowCount(), 0);
    form->done(mrOk);
    EXPECT_FALSE(owner->OnMacro->DirectMacroTrigger);
    EXPECT_TRUE(owner->OnMacro->IsEmpty());
}

// With OffIsOn set, the Off page shows and edits the On macro. The Off macro's own action is
// neither shown nor lost.
TEST_F(MacroFormTest, OffPageShowsTheOnMacroWhileOffIsOn)
{
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::On));
    owner->OffMacro->Add(Action('A', 1, F::Off));
    auto form = Open(owner);
    form->PageControl->setCurrentIndex(1);
    // Both pages share one grid, which is moved to the page that is shown.
    EXPECT_EQ(form->MacroStringGrid->parentWidget(), form->tsOff);
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|Off||0:00||"));
    form->chkOffIsOn->click();
    EXPECT_EQ(&form->ShownMacro(), owner->OnMacro.get());
    EXPECT_EQ(Row(*form, 0), QStringLiteral("A|1|On||0:00||"));
    form->MacroStringGridMouseDown(1, TMacroForm::colHouse); // edits the On macro
    form->PageControl->setCurrentIndex(0);
    // The row added on the Off page went into the On macro, so the On page shows it as well.
    EXPECT_EQ(form->ActionRowCount(), 2);
    form->done(mrOk);
    EXPECT_TRUE(owner->OnMacro->OffIsOn);
    EXPECT_EQ(owner->OnMacro->Count(), 2);
    // The Off macro comes back as it was, although its page was open during the edit.
    EXPECT_EQ(Lines(*owner->OffMacro), QStringList{QStringLiteral("A1 Off ext=0 dims=0 dur=0 bf=0 delay=0")});
}

TEST_F(MacroFormTest, NetworkClientSeesTheMacrosReadOnly)
{
    // The capabilities of a network connection make the form read-only, and they must be set
    // before the form is opened.
    controller.Caps = DriverCapabilities(TInterfaceKind::Network);
    AddAt(LM12, 'A', 1);
    TDevice *owner = AddAt(UnitTypeMacro, 'A', 9);
    owner->OnMacro->Add(Action('A', 1, F::On));
    auto form = Open(owner);
    EXPECT_FALSE(form->MacroStringGrid->isEnabled());
    EXPECT_FALSE(form->chkOffIsOn->isEnabled());
    // These calls go straight to the handler, past the disabled grid, so the handler itself must
    // refuse to add or remove a row.
    form->MacroStringGridMouseDown(1, TMacroForm::colHouse);
    form->MacroStringGridMouseDown(0, TMacroForm::colRemove);
    EXPECT_EQ(form->ActionRowCount(), 1);
}

} // namespace
} // namespace lumidor::test
