// lumidor-test: gui
// The device panel on a recording controller: the click-or-drag rule, the popup menu, pictures,
// the address combos and dropping one panel on another.

#include "../house_fixture.h"
#include "house/ui/device_panel.h"
#include "house/ui/device_pictures.h"
#include "house/ui/room_tab_sheet.h"
#include "platform/ui/file_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace lumidor::test {
namespace {

constexpr TUnitType AM12 = 1; // appliance module: On, Off, All units off
constexpr TUnitType AW12 = 4; // selectable All units off, All lights on, All lights off
constexpr TUnitType LM12 = 7; // lamp module with Dim
constexpr TUnitType TM13 = 15; // unit 1 only

class PanelTest : public HouseFixture
{
protected:
    PanelTest() { FileDialogHook::Reset(); }
    ~PanelTest() override { FileDialogHook::Reset(); }

    TDevicePanel *PanelFor(TDevice *device) { return page.PanelOf(device); }

    static void SendMouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Menu items as "text", "-" for a line, "(off)" after a disabled item, "[x]" after a checked one.
    static QStringList Items(const QMenu &menu)
    {
        QStringList items;
        const QList<QAction *> actions = menu.actions();
        for (const QAction *action : actions) {
            if (action->isSeparator()) {
                items.append(QStringLiteral("-"));
                continue;
            }
            QString text = action->text();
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

    static QAction *Find(const QMenu &menu, const QString &text)
    {
        const QList<QAction *> actions = menu.actions();
        for (QAction *action : actions) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    TRoomTabSheet page{*room};
};

// ---- Click or drag ---------------------------------------------------------------------------------

struct ClickCase
{
    const char *name;
    QPoint move;       // cursor movement while the button is held
    bool release;      // released before the 200 ms are up
    bool expectClick;
};

TEST_F(PanelTest, PressOnThePictureIsAClickUnlessTheCursorMoves)
{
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
    panel->SetDragStarter([&](TDevicePanel &) { ++drags; });
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        controller.ClearCalls();
        drags = 0;
        const QPoint at(100, 110);
        SendMouse(panel, QEvent::MouseButtonPress, at, Qt::LeftButton);
        if (!c.move.isNull())
            SendMouse(panel, QEvent::MouseMove, at + c.move, Qt::LeftButton);
        if (c.release)
            SendMouse(panel, QEvent::MouseButtonRelease, at + c.move, Qt::NoButton);
        // Nothing happens before the 200 ms are up.
        EXPECT_TRUE(controller.Calls().isEmpty());
        QTest::qWait(TDevicePanel::ClickDelayMs + 100);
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

TEST_F(PanelTest, PressOnTheCaptionStartsADragOnlyWhenTheCursorMoves)
{
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    auto *caption = panel->findChild<QLineEdit *>(QStringLiteral("txtDeviceCaption"));
    ASSERT_NE(caption, nullptr);
    int drags = 0;
    panel->SetDragStarter([&](TDevicePanel &) { ++drags; });

    SendMouse(caption, QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
    QTest::qWait(TDevicePanel::ClickDelayMs + 100);
    SendMouse(caption, QEvent::MouseButtonRelease, QPoint(20, 5), Qt::NoButton);
    EXPECT_EQ(drags, 0);

    SendMouse(caption, QEvent::MouseButtonPress, QPoint(20, 5), Qt::LeftButton);
    SendMouse(caption, QEvent::MouseMove, QPoint(26, 5), Qt::LeftButton);
    QTest::qWait(TDevicePanel::ClickDelayMs + 100);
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
    EXPECT_FALSE(pa->CanDrop(pa));

    controller.Caps.Remove(TInterfaceCapability::capDocumentMode);
    EXPECT_FALSE(pa->CanDrop(pc));
    controller.Caps.Insert(TInterfaceCapability::capDocumentMode);
    ASSERT_TRUE(pa->CanDrop(pc));

    page.resize(700, 500);
    page.show();
    pa->DropFrom(*pc);
    ASSERT_EQ(room->Count(), 3);
    EXPECT_EQ(room->GetDevice(0), c);
    EXPECT_EQ(room->GetDevice(1), a);
    EXPECT_EQ(room->GetDevice(2), b);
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
    QStringList items;
};

TEST_F(PanelTest, PopupMenuOffersWhatTheTypeAllows)
{
    const MenuCase cases[] = {
        {"macro unit",
         UnitTypeMacro,
         {"&Select picture...", "&Reset default picture (off)", "-", "&Change type (off)", "Type &properties...",
          "-", "&Duplicate", "&Active [x]", "-", "&Remove"}},
        {"media player",
         UnitTypeMediaPlayer,
         {"&Select picture...", "&Reset default picture (off)", "-", "&Change type (off)", "Type &properties...",
          "-", "&Duplicate", "&Active (off) [x]", "-", "&Remove"}},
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
    Find(menu, QStringLiteral("All lights on"))->trigger();
    EXPECT_TRUE(device->OptionalFunctions.Contains(TX10Function::AllLightsOn));
    EXPECT_TRUE(controller.Cell('A', 1).Functions.Contains(TX10Function::AllLightsOn));
    Find(menu, QStringLiteral("&Active"))->trigger();
    EXPECT_FALSE(device->Active);

    // Rebuilt at the next popup: the marks follow the device.
    panel->FillPopupMenu(menu);
    EXPECT_TRUE(Find(menu, QStringLiteral("All lights on"))->isChecked());
    EXPECT_FALSE(Find(menu, QStringLiteral("All units off"))->isChecked());
    EXPECT_FALSE(Find(menu, QStringLiteral("&Active"))->isChecked());

    Find(menu, QStringLiteral("&Duplicate"))->trigger();
    ASSERT_EQ(room->Count(), 2);
    EXPECT_EQ(room->GetDevice(1)->Caption(), QStringLiteral("Copy of AW12"));
    ASSERT_EQ(page.PanelCount(), 2);

    QPointer<TDevicePanel> gone(panel);
    Find(menu, QStringLiteral("&Remove"))->trigger();
    EXPECT_EQ(room->Count(), 1);
    EXPECT_EQ(page.PanelCount(), 1);
    EXPECT_TRUE(controller.Cell('A', 1).Functions.Empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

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
    THouseCode letter = 'C';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPanelStyle look;
        look.ContinentFilter = c.filter;
        TDevice *device = AddAt(c.type, letter++, c.unit);
        ASSERT_NE(device, nullptr);
        TDevicePanel *panel = PanelFor(device);
        panel->SetPanelStyle(&look);
        QMenu menu;
        panel->FillPopupMenu(menu);
        QMenu *sub = Find(menu, QStringLiteral("&Change type"))->menu();
        ASSERT_NE(sub, nullptr);
        const TUnitTypeInfo &own = UnitTypeTable[c.type];
        std::set<TUnitType> offered;
        int lastCategory = -1;
        QString lastName;
        const QList<QAction *> actions = sub->actions();
        for (const QAction *action : actions) {
            if (action->isSeparator()) {
                lastName.clear();
                continue;
            }
            const auto type = TUnitType(action->data().toInt());
            const TUnitTypeInfo &info = UnitTypeTable[type];
            offered.insert(type);
            // Grouped by category, each group by name.
            EXPECT_GE(int(info.Category), lastCategory);
            if (int(info.Category) == lastCategory) {
                EXPECT_LT(lastName, action->text());
            }
            lastCategory = int(info.Category);
            lastName = action->text();
        }
        EXPECT_FALSE(actions.last()->isSeparator());
        for (int t = 0; t < UnitTypeCount; ++t) {
            const TUnitTypeInfo &info = UnitTypeTable[t];
            const bool keeps = info.StandardFunctions.ContainsAll(own.StandardFunctions) &&
                               info.SelectableFunctions.ContainsAll(own.SelectableFunctions) &&
                               info.ExtendedCodes.ContainsAll(own.ExtendedCodes);
            const bool fits = info.Continents.Intersects(c.filter) && info.AllowedUnits.Contains(c.unit);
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
    page.show();
    auto *slider = panel->findChild<QWidget *>(QStringLiteral("DimTrackBar"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isVisible());
    QMenu menu;
    panel->FillPopupMenu(menu);
    QMenu *sub = Find(menu, QStringLiteral("&Change type"))->menu();
    ASSERT_NE(sub, nullptr);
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
        controller.SetState('A', 1, c.on, 0);
        device->UpdateState();
        FileDialogHook::Reset();
        FileDialogHook::SetNextFileName(path);
        QMenu menu;
        panel->FillPopupMenu(menu);
        Find(menu, QString::fromUtf8(c.item))->trigger();
        ASSERT_EQ(FileDialogHook::Requests().size(), 1);
        EXPECT_EQ(FileDialogHook::Requests().first().Caption, QString::fromUtf8(c.title));
        EXPECT_EQ(picture->pixmap().size(), c.shown);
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
    EXPECT_EQ(picture->pixmap().toImage(), DefaultDevicePicture(AM12, 200).toImage());
}

// ---- Address combos -----------------------------------------------------------------------------------

TEST_F(PanelTest, HouseComboOffersOnlyLettersWithAnAllowedFreeUnit)
{
    TDevice *device = AddAt(TM13, 'A', 1);
    AddAt(AM12, 'B', 1);
    AddAt(AM12, 'C', 2);
    TDevicePanel *panel = PanelFor(device);
    auto *combo = panel->findChild<QComboBox *>(QStringLiteral("cboHouseCode"));
    auto *units = panel->findChild<QComboBox *>(QStringLiteral("cboDeviceCode"));
    EXPECT_FALSE(units->isEnabled()); // the type allows unit 1 only
    page.show();
    combo->showPopup();
    QStringList letters;
    for (int i = 0; i < combo->count(); ++i)
        letters.append(combo->itemText(i));
    combo->hidePopup();
    EXPECT_EQ(letters.join(QString()), QStringLiteral("ACDEFGHIJKLMNOP"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("A"));

    combo->showPopup();
    combo->setCurrentIndex(combo->findText(QStringLiteral("D")));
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
    device->Layout();
    EXPECT_FALSE(timer->isVisible());
    EXPECT_EQ(device->Timers->Count(), 1);
}

TEST_F(PanelTest, CaptionEditRenamesTheDeviceWhenItLosesTheFocus)
{
    TDevice *device = Add(AM12);
    TDevicePanel *panel = PanelFor(device);
    page.show();
    QApplication::setActiveWindow(&page);
    auto *caption = panel->findChild<QLineEdit *>(QStringLiteral("txtDeviceCaption"));
    caption->setFocus();
    caption->selectAll();
    QTest::keyClicks(caption, QStringLiteral("Hall lamp"));
    QTest::keyClick(caption, Qt::Key_Return);
    EXPECT_EQ(device->Caption(), QStringLiteral("Hall lamp"));
    EXPECT_EQ(controller.Cell('A', 1).Name, QStringLiteral("Hall lamp"));
    EXPECT_EQ(device->OnMacro->Name, QStringLiteral("Hall lamp"));
}

} // namespace
} // namespace lumidor::test
