// lumidor-test: gui
// The device panel on a recording controller: the click-or-drag rule, the popup menu, pictures,
// the address combos and dropping one panel on another.

#include "../house_fixture.h"
#include "house/ui/device_panel.h"
#include "house/ui/device_pictures.h"
#include "house/ui/house_messages.h"
#include "house/ui/room_tab_sheet.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_dlg.h"
#include "support/wait_until.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace lumidor::test {
namespace {

// These numbers index UnitTypeTable, which the change-type test reads as UnitTypeTable[c.type]. If
// the table is reordered, the tests run on other modules, and the functions noted beside each
// constant no longer hold.
constexpr TUnitType AM12 = 1;  // appliance module: On, Off, All units off
constexpr TUnitType AW12 = 4;  // selectable All units off, All lights on, All lights off
constexpr TUnitType LM12 = 7;  // lamp module with Dim
constexpr TUnitType TM13 = 15; // unit 1 only

// Puts a tab sheet on the fixture's room, so a device added with Add or AddAt gets a panel that
// PanelFor can look up. Tests act on that panel and then compare the device, the widgets and the
// calls the controller recorded. Calls pile up during a test, so one that counts the calls of a
// single step clears them just before it.
class PanelTest : public HouseFixture
{
protected:
    // The file dialog hook is static and outlives a test. Resetting it on both sides keeps queued
    // file names and recorded requests from passing between tests, whichever runs first.
    PanelTest() { FileDialogHook::Reset(); }
    ~PanelTest() override { FileDialogHook::Reset(); }

    TDevicePanel *PanelFor(TDevice *device) { return page.PanelOf(device); }

    // Delivers one mouse event straight to the target and returns once it is handled. The position
    // is local to the target, and held names the buttons down after the event: left for a press or
    // a move, none for a release.
    static void SendMouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons held)
    {
        // Qt reports no causing button for a move; the one being held shows up only in the held
        // set.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held,
                          Qt::NoModifier);
        // sendEvent does not take ownership, so an event on the stack is fine here; postEvent
        // would need one from the heap.
        QApplication::sendEvent(target, &event);
    }

    // Menu items as "text", "-" for a line, "(off)" after a disabled item, "[x]" after a checked one.
    static QStringList Items(const QMenu &menu)
    {
        QStringList items;
        const QList<QAction *> actions = menu.actions();
        for (const QAction *action : actions) {
            // A separator is an action too, so it is handled before the text and marks are read.
            if (action->isSeparator()) {
                items.append(QStringLiteral("-"));
                continue;
            }
            QString text = action->text();
            // The marks are added in a fixed order: disabled, checked, submenu. A disabled item
            // that is also checked reads "&Active (off) [x]", and the expected lists must use the
            // same order.
            if (!action->isEnabled())
                text += QStringLiteral(" (off)");
            if (action->isChecked())
                text += QStringLiteral(" [x]");
            if (action->menu() != nullptr)
                text += QStringLiteral(" >");
            items.append(text);
        }
        return items;
    }

    // Matches the whole text, including the & of the shortcut letter, and looks at the top level
    // only; items of a submenu are found by passing that submenu. It gives null when nothing
    // matches, so a caller that triggers the result directly relies on the item being there.
    static QAction *Find(const QMenu &menu, const QString &text)
    {
        const QList<QAction *> actions = menu.actions();
        for (QAction *action : actions) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Initialised after the base fixture's constructor has run, so room is already set when it is
    // dereferenced, and destroyed before the base fixture's own members.
    TRoomTabSheet page{*room};
};

// ---- Click or drag ---------------------------------------------------------------------------------

struct ClickCase
{
    const char *name;
    QPoint move;  // cursor movement while the button is held
    bool release; // released before the 200 ms are up
    // True expects exactly one On call and no drag; false expects one drag and no call.
    bool expectClick;
};

TEST_F(PanelTest, PressOnThePictureIsAClickUnlessTheCursorMoves)
{
    // The rows sit on both sides of the drag limits: 2 across with 4 down is still a click, while
    // 3 across or 5 down is a drag. The last row moves 3 as well but lets go before the time is
    // up, and that makes it a click.
    const ClickCase cases[] = {
        {"press and release", QPoint(0, 0), true, true},
        {"held still", QPoint(0, 0), false, true},
        {"held, 2 right 4 down", QPoint(2, 4), false, true},
        {"held, 3 sideways", QPoint(3, 0), false, false},
        {"held, 5 down", QPoint(0, 5), false, false},
        {"moved 3 then released", QPoint(-3, 0), true, true},
    };
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    ASSERT_NE(panel, nullptr);
    int drags = 0;
    // Counting takes the place of a real drag, so the test sees which way the press was decided
    // without running one.
    panel->SetDragStarter([&](TDevicePanel &) { ++drags; });
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearCalls();
        // One panel serves all the rows, so both the count and the recorded calls start afresh for
        // each.
        drags = 0;
        const QPoint at(100, 110);
        SendMouse(panel, QEvent::MouseButtonPress, at, Qt::LeftButton);
        // isNull is true only for (0, 0), so the rows that hold still send no move event at all.
        if (!c.move.isNull())
            SendMouse(panel, QEvent::MouseMove, at + c.move, Qt::LeftButton);
        if (c.release)
            SendMouse(panel, QEvent::MouseButtonRelease, at + c.move, Qt::NoButton);
        // Nothing happens before the 200 ms are up.
        EXPECT_TRUE(controller.Calls().isEmpty());
        // Waits for the panel to decide instead of sleeping a fixed time; the 5 seconds are only
        // the limit after which the test gives up.
        ASSERT_TRUE(WaitUntil([&] { return !panel->PressPending(); }, std::chrono::seconds(5)));
        // Rows that keep holding let go after the decision. This leaves no button down for the
        // next row, and because the counts are compared afterwards, it also shows that a late
        // release adds neither a click nor a drag.
        if (!c.release)
            SendMouse(panel, QEvent::MouseButtonRelease, at + c.move, Qt::NoButton);
        if (c.expectClick) {
            EXPECT_EQ(controller.Calls(), QStringList{QStringLiteral("U A 1 On src=192.0.2.10")});
            EXPECT_EQ(drags, 0);
        } else {
            EXPECT_TRUE(controller.Calls().isEmpty());
            EXPECT_EQ(drags, 1);
        }
    }
}

// The presses go to the line edit, yet the panel is asked whether one is pending, so the panel has
// to notice presses on its child. The calls are not cleared here, which means that adding the
// device must not record one either.
TEST_F(PanelTest, PressOnTheCaptionStartsADragOnlyWhenTheCursorMoves)
{
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    auto *caption = panel->findChild<QLineEdit *>(QStringLiteral("txtDeviceCaption"));
    ASSERT_NE(caption, nullptr);
    int drags = 0;
    panel->SetDragStarter([&](TDevicePanel &) { ++drags; });

    SendMouse(caption, QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
    // The first press has to be settled before the second begins, or the two could not be told
    // apart in the drag count.
    ASSERT_TRUE(WaitUntil([&] { return !panel->PressPending(); }, std::chrono::seconds(5)));
    SendMouse(caption, QEvent::MouseButtonRelease, QPoint(20, 5), Qt::NoButton);
    EXPECT_EQ(drags, 0);

    SendMouse(caption, QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
    // Six pixels sideways, from 20 to 26, is well past the 3 that already start a drag on the
    // picture.
    SendMouse(caption, QEvent::MouseMove, QPoint(26, 5), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !panel->PressPending(); }, std::chrono::seconds(5)));
    SendMouse(caption, QEvent::MouseButtonRelease, QPoint(26, 5), Qt::NoButton);
    EXPECT_EQ(drags, 1);
    // A press on the caption never switches the unit.
    EXPECT_TRUE(controller.Calls().isEmpty());
}

TEST_F(PanelTest, DroppingAPanelOnAnotherMovesItToThatPlace)
{
    TDevice *a = Add(AM12);
    TDevice *b = Add(LM12);
    TDevice *c = Add(AM12);
    TDevicePanel *pa = PanelFor(a);
    TDevicePanel *pc = PanelFor(c);
    // The receiver is the panel dropped on and the argument is the one being dragged; a panel
    // refuses itself.
    EXPECT_FALSE(pa->CanDrop(pa));

    // Without this capability the drop is refused even between two different panels. It is put
    // back because the move below needs it.
    controller.Caps.Remove(TInterfaceCapability::capDocumentMode);
    EXPECT_FALSE(pa->CanDrop(pc));
    controller.Caps.Insert(TInterfaceCapability::capDocumentMode);
    ASSERT_TRUE(pa->CanDrop(pc));

    page.resize(700, 500);
    page.show();
    // The dragged panel takes the index of the one it lands on, and those from there on move up by
    // one: a, b, c becomes c, a, b.
    pa->DropFrom(*pc);
    ASSERT_EQ(room->Count(), 3);
    EXPECT_EQ(room->GetDevice(0), c);
    EXPECT_EQ(room->GetDevice(1), a);
    EXPECT_EQ(room->GetDevice(2), b);
    // The order of the panels and their pixel positions are checked apart from the room's list,
    // since the page must follow the room in both.
    EXPECT_EQ(page.Panel(0), pc);
    EXPECT_EQ(pc->pos(), QPoint(0, 0));
    EXPECT_EQ(pa->pos(), QPoint(TDevicePanel::PanelSide, 0));
    EXPECT_GT(shell.Modified, 0);
}

// ---- Popup menu ----------------------------------------------------------------------------------

struct MenuCase
{
    const char *name;
    TUnitType type;
    // Written the way Items prints them, marks included.
    QStringList items;
};

TEST_F(PanelTest, PopupMenuOffersWhatTheTypeAllows)
{
    // The macro unit and the media player have one picture item and a disabled type change, while
    // modules have separate On and Off pictures and a type submenu. The media player's Active is
    // checked but cannot be changed. Only the programmable switch, whose functions are selectable,
    // gets the Program part with one item for each of them.
    const MenuCase cases[] = {
        {"macro unit",
         UnitTypeMacro,
         {"&Select picture...", "&Reset default picture (off)", "-", "&Change type (off)",
          "Type &properties...", "-", "&Duplicate", "&Active [x]", "-", "&Remove"}},
        {"media player",
         UnitTypeMediaPlayer,
         {"&Select picture...", "&Reset default picture (off)", "-", "&Change type (off)",
          "Type &properties...", "-", "&Duplicate", "&Active (off) [x]", "-", "&Remove"}},
        {"lamp module",
         LM12,
         {"Select 'O&n' picture...", "Select 'O&ff' picture...", "&Reset default pictures (off)", "-",
          "&Change type >", "Type &properties...", "-", "&Duplicate", "&Active [x]", "-", "&Remove"}},
        {"programmable switch",
         AW12,
         {"Select 'O&n' picture...", "Select 'O&ff' picture...", "&Reset default pictures (off)", "-",
          "&Change type >", "Type &properties...", "-", "&Duplicate", "&Active [x]", "-", "&Remove", "-",
          "Program", "-", "All units off", "All lights on", "All lights off"}},
    };
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDevice *device = Add(c.type);
        QMenu menu;
        PanelFor(device)->FillPopupMenu(menu);
        EXPECT_EQ(Items(menu), c.items);
    }
}

TEST_F(PanelTest, PopupItemsChangeTheDevice)
{
    TDevice *device = Add(AW12);
    TDevicePanel *panel = PanelFor(device);
    QMenu menu;
    panel->FillPopupMenu(menu);
    // Triggering the item must change both the device's own set and the function set in the
    // controller's cell for A1; the two are checked separately because they are stored separately.
    Find(menu, QStringLiteral("All lights on"))->trigger();
    EXPECT_TRUE(device->OptionalFunctions.Contains(TX10Function::AllLightsOn));
    EXPECT_TRUE(controller.Cell('A', 1).Functions.Contains(TX10Function::AllLightsOn));
    Find(menu, QStringLiteral("&Active"))->trigger();
    EXPECT_FALSE(device->Active);

    // Rebuilt at the next popup: the marks follow the device.
    panel->FillPopupMenu(menu);
    // Find returns the first match, so these lines see the current marks only if refilling
    // replaced the earlier items. The unchecked "All units off" shows that marks follow the device
    // one by one instead of being set together.
    EXPECT_TRUE(Find(menu, QStringLiteral("All lights on"))->isChecked());
    EXPECT_FALSE(Find(menu, QStringLiteral("All units off"))->isChecked());
    EXPECT_FALSE(Find(menu, QStringLiteral("&Active"))->isChecked());

    Find(menu, QStringLiteral("&Duplicate"))->trigger();
    ASSERT_EQ(room->Count(), 2);
    // The device was given no caption, so it carries its type name, and the copy puts "Copy of "
    // in front of it.
    EXPECT_EQ(room->GetDevice(1)->Caption(), QStringLiteral("Copy of AW12"));
    ASSERT_EQ(page.PanelCount(), 2);

    // A QPointer turns null when its object is deleted, so it can be asked about the panel after
    // the removal, when the plain pointer may no longer be used.
    QPointer<TDevicePanel> gone(panel);
    Find(menu, QStringLiteral("&Remove"))->trigger();
    EXPECT_EQ(room->Count(), 1);
    EXPECT_EQ(page.PanelCount(), 1);
    EXPECT_TRUE(controller.Cell('A', 1).Functions.Empty());
    // The panel leaves the page at once but is deleted through a deferred delete, which Qt carries
    // out when control returns to an event loop. None runs here, so the pending deletes are sent
    // by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// Works out from UnitTypeTable which types should be offered and compares that with the submenu,
// type by type. A type wrongly offered and a type wrongly left out both fail.
TEST_F(PanelTest, ChangeTypeOffersOnlyTypesThatKeepEverythingAndAllowTheUnit)
{
    struct Case
    {
        const char *name;
        TUnitType type;
        TUnitCode unit;
        TContinents filter;
    };
    const TContinents everywhere{TContinent::America, TContinent::Europe, TContinent::AllContinents};
    const Case cases[] = {
        {"appliance module on unit 1", AM12, 1, everywhere},
        {"appliance module on unit 2", AM12, 2, everywhere},
        {"lamp module, Europe only", LM12, 3, TContinents{TContinent::Europe}},
        {"programmable switch", AW12, 1, everywhere},
    };
    // Each case takes the next house letter, C to F, because the devices stay in the room and two
    // of them use unit 1 with the same type.
    THouseCode letter = 'C';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPanelStyle look;
        look.ContinentFilter = c.filter;
        TDevice *device = AddAt(c.type, letter++, c.unit);
        ASSERT_NE(device, nullptr);
        TDevicePanel *panel = PanelFor(device);
        // The panel receives the address of a style local to this pass of the loop, while the
        // panel itself stays on the page. The style is therefore taken back at the end of the
        // pass.
        panel->SetPanelStyle(&look);
        QMenu menu;
        panel->FillPopupMenu(menu);
        QMenu *sub = Find(menu, QStringLiteral("&Change type"))->menu();
        ASSERT_NE(sub, nullptr);
        const TUnitTypeInfo &own = UnitTypeTable[c.type];
        std::set<TUnitType> offered;
        // Below the first category number, so the first item passes the order check.
        int lastCategory = -1;
        QString lastName;
        const QList<QAction *> actions = sub->actions();
        for (const QAction *action : actions) {
            // A line starts a new group, and names are ordered only within a group, so the name to
            // compare with is forgotten here.
            if (action->isSeparator()) {
                lastName.clear();
                continue;
            }
            const auto type = TUnitType(action->data().toInt());
            const TUnitTypeInfo &info = UnitTypeTable[type];
            offered.insert(type);
            // Grouped by category, each group by name.
            EXPECT_GE(int(info.Category), lastCategory);
            // The comparison is strict, so two equal names within one category fail as well.
            if (int(info.Category) == lastCategory) {
                EXPECT_LT(lastName, action->text());
            }
            lastCategory = int(info.Category);
            lastName = action->text();
        }
        // No line may be left dangling at the end. last() needs a filled list, so each case must
        // be one that offers at least one type.
        EXPECT_FALSE(actions.last()->isSeparator());
        for (int t = 0; t < UnitTypeCount; ++t) {
            const TUnitTypeInfo &info = UnitTypeTable[t];
            // The new type must have at least what the old one has in all three sets. AM12 may
            // become LM12, which adds Dim; the other way round would lose Dim, so it is not
            // offered.
            const bool keeps = info.StandardFunctions.ContainsAll(own.StandardFunctions) &&
                               info.SelectableFunctions.ContainsAll(own.SelectableFunctions) &&
                               info.ExtendedCodes.ContainsAll(own.ExtendedCodes);
            // The type must be sold in a continent of the filter and allow the device's present
            // unit. TM13 allows unit 1 only, so it drops out for the device on unit 2 whatever its
            // functions are.
            const bool fits = info.Continents.Intersects(c.filter) && info.AllowedUnits.Contains(c.unit);
            // Macro units, media players and the range from shut-down to hibernate, both ends
            // included, are never targets of a change, even where their functions would fit.
            const bool special = t == UnitTypeMacro || t == UnitTypeMediaPlayer ||
                                 (t >= UnitTypeShutDown && t <= UnitTypeHibernate);
            EXPECT_EQ(offered.count(TUnitType(t)) == 1, keeps && fits && !special && t != c.type)
                << UnitTypeName(t).toStdString();
        }
        panel->SetPanelStyle(nullptr);
    }
}

TEST_F(PanelTest, ChangingTheTypeRelaysThePanel)
{
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    // isVisible is true only when the parents are shown as well. Without this the slider would
    // count as hidden before and after the change, and the later check could not pass.
    page.show();
    auto *slider = panel->findChild<QWidget *>(QStringLiteral("DimTrackBar"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isVisible());
    QMenu menu;
    panel->FillPopupMenu(menu);
    QMenu *sub = Find(menu, QStringLiteral("&Change type"))->menu();
    ASSERT_NE(sub, nullptr);
    // The slider pointer fetched before the change is used again afterwards, so the panel must
    // keep its widgets and show or hide them, not build new ones.
    Find(*sub, QStringLiteral("LM12"))->trigger();
    EXPECT_EQ(device->DeviceType, LM12);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("imgDevice"))->toolTip(), QStringLiteral("LM12"));
}

// ---- Pictures ---------------------------------------------------------------------------------------

TEST_F(PanelTest, AChosenPictureIsShownScaledToTwoHundred)
{
    struct Case
    {
        QSize chosen;
        QSize shown;
        const char *item;
        const char *title;
        bool on;
    };
    // The longer side becomes 200 and the proportions stay: 100 by 50 is doubled to 200 by 100,
    // and 400 by 800 is quartered to 100 by 200.
    const Case cases[] = {
        {QSize(100, 50), QSize(200, 100), "Select 'O&n' picture...", "Open 'On' picture", true},
        {QSize(400, 800), QSize(100, 200), "Select 'O&ff' picture...", "Open 'Off' picture", false},
    };
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    auto *picture = panel->findChild<QLabel *>(QStringLiteral("imgDevice"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        QImage source(c.chosen, QImage::Format_RGB32);
        source.fill(Qt::darkGreen);
        const QString path = dataDir.filePath(QStringLiteral("chosen.png"));
        ASSERT_TRUE(source.save(path));
        // SetState only writes the controller's tables; the device and its panel follow when
        // UpdateState reads them. The state is set to match the picture being chosen, because the
        // On picture from the first round would otherwise hide the Off picture of the second.
        controller.SetState('A', 1, c.on, 0);
        device->UpdateState();
        // Resetting before the name is queued makes the request count below cover this round
        // alone.
        FileDialogHook::Reset();
        FileDialogHook::SetNextFileName(path);
        QMenu menu;
        panel->FillPopupMenu(menu);
        Find(menu, QString::fromUtf8(c.item))->trigger();
        ASSERT_EQ(FileDialogHook::Requests().size(), 1);
        EXPECT_EQ(FileDialogHook::Requests().first().Caption, QString::fromUtf8(c.title));
        EXPECT_EQ(picture->pixmap().size(), c.shown);
        // Point (10, 10) lies inside both expected sizes.
        EXPECT_EQ(picture->pixmap().toImage().pixelColor(10, 10), QColor(Qt::darkGreen));
    }
    EXPECT_TRUE(shell.Messages.isEmpty());

    // Cancel changes nothing; reset brings the drawn default back.
    FileDialogHook::SetNextFileName(QString());
    QMenu menu;
    panel->FillPopupMenu(menu);
    Find(menu, QStringLiteral("Select 'O&n' picture..."))->trigger();
    EXPECT_FALSE(device->OnImage.FileName.isEmpty());
    Find(menu, QStringLiteral("&Reset default pictures"))->trigger();
    // One reset clears both own pictures. The device is off by now and would show the Off picture
    // if that had stayed.
    EXPECT_EQ(picture->pixmap().toImage(), DefaultDevicePicture(AM12, 200).toImage());
}

// ---- How the panel shows the state -------------------------------------------------------------------

TEST_F(PanelTest, ThePanelShowsTheStateByItsBoxColoursPictureAndSlider)
{
    enum Own
    {
        NoOwn,
        OnPicture,
        OffPicture,
        BothPictures
    };
    // The order matters: the values index the pairs array below.
    enum Pair
    {
        OnPair,
        OffPair,
        DefaultPair
    };
    struct Case
    {
        const char *name;
        TUnitType type;
        bool on;          // the controller's on entry
        bool commandedOn; // the controller's commanded-on entry
        TDimLevel level;  // the controller's dim level
        Own own;          // the device's own pictures
        bool box;         // the on/off box is shown
        bool checked;     // ... and checked
        Pair pair;        // the colours
        // With two own pictures the state picks one. With a single one, that one is shown in both
        // states, so an appliance that is off but has just an On picture shows the On picture.
        TShownPicture shown;
        int slider; // -1: no slider
    };
    constexpr TUnitType LW11 = 10; // preset dim: commanded on counts as on
    const Case cases[] = {
        {"lamp on", LM12, true, false, 100, NoOwn, true, true, OnPair, TShownPicture::Default, 100},
        {"lamp dimmed to 40", LM12, true, false, 40, NoOwn, true, true, OnPair, TShownPicture::Default, 40},
        {"lamp off", LM12, false, false, 0, NoOwn, true, false, OffPair, TShownPicture::Default, 0},
        // Nothing heard of the unit yet: its tables say off, and so does the panel.
        {"lamp never heard", LM12, false, false, 0, NoOwn, true, false, OffPair, TShownPicture::Default, 0},
        {"preset lamp commanded on", LW11, false, true, 60, NoOwn, true, true, OnPair, TShownPicture::Default,
         60},
        {"appliance on, both pictures", AM12, true, false, 0, BothPictures, true, true, OnPair,
         TShownPicture::On, -1},
        {"appliance off, both pictures", AM12, false, false, 0, BothPictures, true, false, OffPair,
         TShownPicture::Off, -1},
        {"appliance off, On picture only", AM12, false, false, 0, OnPicture, true, false, OffPair,
         TShownPicture::On, -1},
        {"appliance on, Off picture only", AM12, true, false, 0, OffPicture, true, true, OnPair,
         TShownPicture::Off, -1},
        // Macro units show their box but keep the default colours.
        {"macro unit on", UnitTypeMacro, true, false, 0, NoOwn, true, true, DefaultPair,
         TShownPicture::Default, -1},
        {"computer shut-down unit", UnitTypeShutDown, true, false, 0, NoOwn, false, false, DefaultPair,
         TShownPicture::Default, -1},
    };
    // Each state has its own background and text colour, so a mixed-up pair cannot pass unnoticed.
    TPanelStyle look;
    look.OnBackground = QColor(250, 220, 120);
    look.OnText = QColor(90, 40, 0);
    look.OffBackground = QColor(200, 205, 215);
    look.OffText = QColor(40, 40, 60);
    look.DefaultBackground = QColor(192, 220, 192);
    look.DefaultText = QColor(0, 0, 0);
    const std::pair<QColor, QColor> pairs[] = {
        {look.OnBackground, look.OnText},
        {look.OffBackground, look.OffText},
        {look.DefaultBackground, look.DefaultText},
    };
    // QImage::save does not create folders, so this one must exist before the pictures are
    // written.
    QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
    // Writes a plain BMP below the data folder and returns its name relative to that folder, with
    // a backslash. The device must resolve such a name itself. The check inside is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    auto picture = [&](const char *name, Qt::GlobalColor colour) -> QString {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(dataDir.filePath(QStringLiteral("Images/") + QString::fromUtf8(name)), "BMP"));
        return QStringLiteral("Images\\") + QString::fromUtf8(name);
    };
    const QString onFile = picture("on.bmp", Qt::red);
    const QString offFile = picture("off.bmp", Qt::blue);

    // The devices stay on the page, so each of the eleven rows takes a letter of its own, B to L,
    // within the A to P that house codes allow.
    THouseCode letter = 'B';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDevice *device = AddAt(c.type, letter++, 1);
        ASSERT_NE(device, nullptr);
        TDevicePanel *panel = PanelFor(device);
        panel->SetPanelStyle(&look);
        if (c.own == OnPicture || c.own == BothPictures)
            device->OnImage.SetFileName(onFile);
        if (c.own == OffPicture || c.own == BothPictures)
            device->OffImage.SetFileName(offFile);
        // The arguments after the address are on, dim level and commanded on. Own pictures are set
        // before this, so the update already has them when it chooses what to show.
        controller.SetState(device->House, device->Unit, c.on, c.level, c.commandedOn);
        device->UpdateState();
        page.show();

        auto *box = panel->findChild<QCheckBox *>(QStringLiteral("chkOnOff"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isVisible(), c.box);
        // A hidden box has no state worth comparing, so the shut-down unit skips this.
        if (c.box) {
            EXPECT_EQ(box->isChecked(), c.checked);
        }
        EXPECT_EQ(panel->ShownBackground(), pairs[c.pair].first);
        EXPECT_EQ(panel->ShownText(), pairs[c.pair].second);
        // The colours the panel reports are compared first, then the palettes in use, both on the
        // panel and on the caption, which has to blend in with it.
        EXPECT_EQ(panel->palette().color(QPalette::Window), pairs[c.pair].first);
        auto *caption = panel->findChild<QLineEdit *>(QStringLiteral("txtDeviceCaption"));
        EXPECT_EQ(caption->palette().color(QPalette::Base), pairs[c.pair].first);
        EXPECT_EQ(caption->palette().color(QPalette::Text), pairs[c.pair].second);
        EXPECT_EQ(panel->ShownPictureKind(), c.shown);
        const QImage shown = panel->findChild<QLabel *>(QStringLiteral("imgDevice"))->pixmap().toImage();
        switch (c.shown) {
        case TShownPicture::On:
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red));
            break;
        case TShownPicture::Off:
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::blue));
            break;
        case TShownPicture::Default:
            EXPECT_EQ(shown, DefaultDevicePicture(c.type, 200).toImage());
            break;
        }
        auto *slider = panel->findChild<QSlider *>(QStringLiteral("DimTrackBar"));
        EXPECT_EQ(slider->isVisible(), c.slider >= 0);
        if (c.slider >= 0) {
            EXPECT_EQ(slider->value(), c.slider);
        }

        // Switched the other way, the box, the colours and the picture follow.
        if (c.box && c.pair != DefaultPair) {
            // Commanded on is passed as false on purpose: the preset lamp counts as on while that
            // entry is set, so it would not go off here.
            controller.SetState(device->House, device->Unit, !c.checked, c.level, false);
            device->UpdateState();
            EXPECT_EQ(box->isChecked(), !c.checked);
            EXPECT_EQ(panel->ShownBackground(), pairs[c.checked ? OffPair : OnPair].first);
            // Only a device with both pictures changes its picture with the state; with one or
            // none the same picture stays.
            if (c.own == BothPictures) {
                EXPECT_EQ(panel->ShownPictureKind(), c.checked ? TShownPicture::Off : TShownPicture::On);
            }
        }
        // The style is local to this test but the page belongs to the fixture and is destroyed
        // later, so no panel may keep the style.
        panel->SetPanelStyle(nullptr);
    }
}

// ---- Address combos -----------------------------------------------------------------------------------

TEST_F(PanelTest, HouseComboOffersOnlyLettersWithAnAllowedFreeUnit)
{
    TDevice *device = AddAt(TM13, 'A', 1);
    // B1 is the only unit a TM13 could use under B, so B must vanish from the list. Under C it is
    // unit 2 that is taken, so C stays. A stays as well, being the device's own address.
    AddAt(AM12, 'B', 1);
    AddAt(AM12, 'C', 2);
    TDevicePanel *panel = PanelFor(device);
    auto *combo = panel->findChild<QComboBox *>(QStringLiteral("cboHouseCode"));
    auto *units = panel->findChild<QComboBox *>(QStringLiteral("cboDeviceCode"));
    EXPECT_FALSE(units->isEnabled()); // the type allows unit 1 only
    page.show();
    // The letters are read while the list is open; once it has closed again, the combo holds just
    // the current letter, as the count of 1 below shows.
    combo->showPopup();
    QStringList letters;
    for (int i = 0; i < combo->count(); ++i)
        letters.append(combo->itemText(i));
    combo->hidePopup();
    EXPECT_EQ(letters.join(QString()), QStringLiteral("ACDEFGHIJKLMNOP"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("A"));

    combo->showPopup();
    combo->setCurrentIndex(combo->findText(QStringLiteral("D")));
    // Qt emits activated for a choice by the user, not for setCurrentIndex, so the test emits it
    // to stand for that choice.
    emit combo->activated(combo->currentIndex());
    combo->hidePopup();
    EXPECT_EQ(device->House, 'D');
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("D"));
    EXPECT_EQ(panel->objectName(), QStringLiteral("DeviceD1"));
}

TEST_F(PanelTest, TimerButtonHidesWithoutOnAndTheTimersStay)
{
    TDevice *device = Add(AM12);
    device->Timers->AddNew();
    TDevicePanel *panel = PanelFor(device);
    page.show();
    auto *timer = panel->findChild<QToolButton *>(QStringLiteral("btnTimer"));
    EXPECT_TRUE(timer->isVisible());
    // A controller that cannot send anything to this address.
    controller.SetUnitDevice('A', 1, AM12, TFunctionSet{}, device->Caption());
    // The change was made behind the device's back in the controller's table, so the panel is laid
    // out again by hand to notice it.
    device->Layout();
    EXPECT_FALSE(timer->isVisible());
    EXPECT_EQ(device->Timers->Count(), 1);
}

TEST_F(PanelTest, CaptionEditRenamesTheDeviceWhenItLosesTheFocus)
{
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    page.show();
    // Keyboard focus takes effect only in the active window, and the rename depends on the caption
    // gaining and losing it.
    QApplication::setActiveWindow(&page);
    auto *caption = panel->findChild<QLineEdit *>(QStringLiteral("txtDeviceCaption"));
    caption->setFocus();
    // With everything selected, the typed text replaces the old caption instead of being added to
    // it.
    caption->selectAll();
    QTest::keyClicks(caption, QStringLiteral("Hall lamp"));
    QTest::keyClick(caption, Qt::Key_Return);
    EXPECT_EQ(device->Caption(), QStringLiteral("Hall lamp"));
    // The new name must reach three places: the device, the controller's cell and the device's On
    // macro.
    EXPECT_EQ(controller.Cell('A', 1).Name, QStringLiteral("Hall lamp"));
    EXPECT_EQ(device->OnMacro->Name, QStringLiteral("Hall lamp"));
}

TEST_F(PanelTest, ReleasingTheDimSliderSendsTheLevelOnce)
{
    TDevice *device = Add(LM12);
    controller.SetState('A', 1, true, 40);
    device->UpdateState();
    TDevicePanel *panel = PanelFor(device);
    page.show();
    auto *slider = panel->findChild<QSlider *>(QStringLiteral("DimTrackBar"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 40);
    controller.ClearCalls();
    // Released where it stands: nothing is sent.
    QTest::keyRelease(slider, Qt::Key_Right);
    EXPECT_TRUE(controller.Calls().isEmpty());
    // Moving the value alone is not the end of the gesture; the key release that follows sends it.
    // Going from 40 to 70 is sent as the difference, Bright with dims=30.
    slider->setValue(70);
    QTest::keyRelease(slider, Qt::Key_Right);
    ASSERT_EQ(controller.Calls().size(), 1);
    EXPECT_TRUE(controller.Calls().first().contains(QStringLiteral("Bright")))
        << controller.Calls().first().toStdString();
    EXPECT_TRUE(controller.Calls().first().contains(QStringLiteral("dims=30")));
}

// Whatever way the user moves the dim slider, the level goes out once, when it has settled:
// at once on the release of a button or key, after a short rest for the wheel.
TEST_F(PanelTest, EveryWayOfMovingTheDimSliderSendsTheLevelOnce)
{
    enum class Settles
    {
        // The command must have been recorded by the time the gesture returns.
        AtOnce,
        // Nothing may be sent during the gesture; the level waits until the wheel has been still
        // for a while.
        AfterRest
    };
    struct Case
    {
        const char *name;
        std::function<void(QSlider *)> gesture;
        Settles settles;
    };
    const auto wheel = [](QSlider *slider, int steps) {
        const QPoint at(slider->width() / 2, slider->height() / 2);
        for (int i = 0; i < steps; ++i) {
            // Qt counts wheel turns in eighths of a degree, and 120 of them, 15 degrees, are one
            // notch of a usual mouse. A wheel has no release event, which is why the panel has to
            // wait for it to rest.
            QWheelEvent event(QPointF(at), QPointF(slider->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &event);
        }
    };
    const Case cases[] = {
        {"click on the groove",
         [](QSlider *slider) {
             // Close to the right end, so the click lands beyond the handle standing at 40 and
             // raises the level.
             const QPoint groove(slider->width() - 3, slider->height() / 2);
             QTest::mousePress(slider, Qt::LeftButton, {}, groove);
             QTest::mouseRelease(slider, Qt::LeftButton, {}, groove);
         },
         Settles::AtOnce},
        {"page key", [](QSlider *slider) { QTest::keyClick(slider, Qt::Key_PageUp); }, Settles::AtOnce},
        {"arrow key held",
         [](QSlider *slider) {
             // Several presses with one release at the end act like a key that repeats while held;
             // only the release may send.
             for (int i = 0; i < 3; ++i)
                 QTest::keyPress(slider, Qt::Key_Right);
             QTest::keyRelease(slider, Qt::Key_Right);
         },
         Settles::AtOnce},
        {"one wheel step", [&](QSlider *slider) { wheel(slider, 1); }, Settles::AfterRest},
        {"three wheel steps", [&](QSlider *slider) { wheel(slider, 3); }, Settles::AfterRest},
        {"key at the top already",
         [](QSlider *slider) {
             // End moves the slider to the top and sends on its release. The page key then changes
             // nothing, so its release must not send a second command.
             QTest::keyClick(slider, Qt::Key_End);
             QTest::keyClick(slider, Qt::Key_PageUp);
         },
         Settles::AtOnce},
    };
    TDevice *device = Add(LM12);
    TDevicePanel *panel = PanelFor(device);
    page.show();
    auto *slider = panel->findChild<QSlider *>(QStringLiteral("DimTrackBar"));
    ASSERT_NE(slider, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every gesture starts from 40 again, since the expected dims value is worked out from
        // there.
        controller.SetState('A', 1, true, 40);
        device->UpdateState();
        ASSERT_EQ(slider->value(), 40);
        slider->setFocus();
        controller.ClearCalls();
        c.gesture(slider);
        const int chosen = slider->value();
        // The level must have gone up: an unchanged slider would send nothing, and a lower one
        // would not send Bright.
        ASSERT_GT(chosen, 40);
        if (c.settles == Settles::AfterRest) {
            EXPECT_TRUE(controller.Calls().isEmpty()) << "sent before the slider came to rest";
            EXPECT_TRUE(panel->DimLevelPending());
            ASSERT_TRUE(WaitUntil([&] { return !controller.Calls().isEmpty(); }, std::chrono::seconds(5)));
        }
        // Once sent, nothing more is waiting to go out.
        EXPECT_FALSE(panel->DimLevelPending());
        ASSERT_EQ(controller.Calls().size(), 1)
            << controller.Calls().join(QStringLiteral(" | ")).toStdString();
        // How far a gesture moves is left to the slider, so the expected number comes from where
        // it stopped: a gesture ending at 70 must send dims=30.
        EXPECT_EQ(controller.Calls().first(),
                  QStringLiteral("Q A 1 Bright ext=0 dims=%1 dur=0 trig=1 src=192.0.2.10").arg(chosen - 40));
        // Sending must not make the slider jump back to the level the controller had before.
        EXPECT_EQ(slider->value(), chosen);
    }
}

TEST_F(PanelTest, ButtonsSendTheirCommands)
{
    struct Case
    {
        TUnitType type;
        const char *button;
        const char *call;
    };
    const Case cases[] = {
        {UnitTypeMediaPlayer, "btnPlayPause", "U A 1 On src=192.0.2.10"},
        {UnitTypeMediaPlayer, "btnStop", "U A 1 Off src=192.0.2.10"},
        {UnitTypeMediaPlayer, "btnPrevious", "U A 1 Dim src=192.0.2.10"},
        {UnitTypeMediaPlayer, "btnNext", "U A 1 Bright src=192.0.2.10"},
        {25, "btnStatusRequest", "U A 1 Status request src=192.0.2.10"},
    };
    page.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        TDevice *device = AddAt(c.type, 'A', 1);
        ASSERT_NE(device, nullptr);
        auto *button = PanelFor(device)->findChild<QToolButton *>(QString::fromUtf8(c.button));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        controller.ClearCalls();
        button->click();
        // Comparing the whole list also proves that a click sends one command and no more.
        EXPECT_EQ(controller.Calls(), QStringList{QString::fromUtf8(c.call)});
        // Frees A1, which the next case uses for its own device.
        room->RemoveDevice(device);
    }
}

TEST_F(PanelTest, EditorButtonsAskForTheirEditorsAfterTheClick)
{
    TDevice *macroUnit = Add(UnitTypeMacro);
    TDevicePanel *panel = PanelFor(macroUnit);
    page.show();
    int timerRequests = 0;
    int macroRequests = 0;
    // The panel's own timer button asks for timer 0 and editor page 0.
    QObject::connect(panel, &TDevicePanel::TimerEditorRequested, panel, [&](int timer, int editorPage) {
        EXPECT_EQ(timer, 0);
        EXPECT_EQ(editorPage, 0);
        ++timerRequests;
    });
    QObject::connect(panel, &TDevicePanel::MacroEditorRequested, panel, [&] { ++macroRequests; });
    auto *timer = panel->findChild<QToolButton *>(QStringLiteral("btnTimer"));
    auto *macro = panel->findChild<QToolButton *>(QStringLiteral("btnMacro"));
    timer->click();
    EXPECT_EQ(timerRequests, 0); // posted, as a window message would be
    QCoreApplication::processEvents();
    EXPECT_EQ(timerRequests, 1);

    // Nothing a macro could switch: the house says so and no editor opens.
    macro->click();
    QCoreApplication::processEvents();
    // Checked after the events have run, so the editor was really refused and is not just late.
    EXPECT_EQ(macroRequests, 0);
    EXPECT_EQ(shell.Messages, QStringList{QStringLiteral("I: No devices available to use in macro.")});
    // An appliance module gives the macro something to switch, so the same button now gets
    // through.
    Add(AM12);
    macro->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(macroRequests, 1);
}

TEST_F(PanelTest, DisabledEditingLocksTheAddressAndTheCaption)
{
    // A lamp module is used because its unit combo is enabled to begin with; on a type limited to
    // one unit, that combo is disabled anyway.
    TDevice *device = Add(LM12);
    TDevicePanel *panel = PanelFor(device);
    auto *combo = panel->findChild<QComboBox *>(QStringLiteral("cboHouseCode"));
    auto *units = panel->findChild<QComboBox *>(QStringLiteral("cboDeviceCode"));
    auto *caption = panel->findChild<QLineEdit *>(QStringLiteral("txtDeviceCaption"));
    EXPECT_TRUE(combo->isEnabled() && units->isEnabled() && caption->isEnabled());
    house.DisableEditing();
    // With "or" inside the negation, this passes only when all three are locked; one left open is
    // enough to fail.
    EXPECT_FALSE(combo->isEnabled() || units->isEnabled() || caption->isEnabled());
    house.EnableEditing();
    EXPECT_TRUE(combo->isEnabled() && units->isEnabled() && caption->isEnabled());
}

TEST(HouseMessages, GoThroughTheCentredBoxAndItsHook)
{
    // There is no fixture here to clean up, so the test resets the static hook itself, before and
    // after.
    MessageDlgHook::Reset();
    // The answers are used in the order they are queued: OK for the error message, Yes for the
    // first question and No for the second, which gives true and then false below.
    MessageDlgHook::SetNextAnswer(mrOk);
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrNo);
    ShowHouseMessage(TMessageKind::Error, QStringLiteral("File does not exist."));
    EXPECT_TRUE(AskHouseQuestion(QStringLiteral("Do you want to restart the server PC?")));
    EXPECT_FALSE(AskHouseQuestion(QStringLiteral("Do you want to shut down the server PC?")));
    // Kept in a list of its own, so the checks do not depend on the hook's state.
    const QList<TMessageDlgRequest> boxes = MessageDlgHook::Requests();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("File does not exist."));
    EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes[0].Buttons, TMsgDlgButtons(mbOK));
    EXPECT_EQ(boxes[1].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(boxes[1].Buttons, mbYesNo);
    MessageDlgHook::Reset();
}

} // namespace
} // namespace lumidor::test
