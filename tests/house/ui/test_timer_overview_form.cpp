// lumidor-test: gui
// The timer overview on a small house: its rows and texts, sorting by header clicks, the room
// and device filters, the double-click that opens the editor, printing and the kept bounds.

#include "../house_fixture.h"
#include "comm/datetime.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/ui/timer_overview_form.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/fake_eeprom_house.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace lumidor::test {
namespace {

constexpr TUnitType AM12 = 1;
constexpr TUnitType LM12 = 7;

TDateTime Date(int month, int day)
{
    return EncodeDate(2026, month, day);
}

// The meaning of onMinutes depends on the setting: a minute of the day for Time, otherwise a delay
// against the sun edge, positive for after and negative for before. The Off edge stays as AddNew
// left it. The returned reference is to the timer in the device's own list, so callers can go on
// to set dates, limits and the Off edge.
TX10Timer &AddTimer(TDevice &device, TTimeSetting on, int onMinutes, std::uint8_t days = AllWeekdays)
{
    TX10Timer &t = *device.Timers->AddNew();
    t.Days = days;
    t.On->TimeSetting = on;
    if (on == TTimeSetting::Time)
        t.On->Time = MinutesToTime(onMinutes);
    else if (onMinutes != 0) {
        // The delay is kept as a magnitude with a separate direction: -30 becomes a Delay of 0:30
        // with DelayBefore. Zero never gets here, so both fields then keep their initial values.
        t.On->Delay = MinutesToTime(std::abs(onMinutes));
        t.On->DelayDirection = onMinutes > 0 ? DelayAfter : DelayBefore;
    }
    return t;
}

// Two rooms: "Living" with a lamp (three timers) and a fan (one), "Garden" with a pump (one)
// and an empty room "Attic" with a device without timers.
class OverviewTest : public HouseFixture
{
protected:
    OverviewTest()
    {
        SetClock(&clock);
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        room->SetName(QStringLiteral("Living"));
        // The order in which the devices are created fixes the codes the tests expect: lamp, fan,
        // pump and heater come out as A1 to A4.
        lamp = Add(LM12);
        lamp->SetCaption(QStringLiteral("Lamp"));
        fan = Add(AM12);
        fan->SetCaption(QStringLiteral("Fan"));
        garden = house.AddRoom(QStringLiteral("Garden"));
        pump = house.CreateDevice(*garden, AM12);
        pump->SetCaption(QStringLiteral("Pump"));
        attic = house.AddRoom(QStringLiteral("Attic"));
        house.CreateDevice(*attic, AM12)->SetCaption(QStringLiteral("Heater"));

        // Bit 0 of a day mask is Sunday and bit 6 is Saturday, so 0b0111110 means Monday to
        // Friday. The limit, the special setting and the complete Off edge give this timer's row a
        // value in every column except Constraint (off).
        TX10Timer &dusk = AddTimer(*lamp, TTimeSetting::Dusk, 0, 0b0111110);
        dusk.On->NotEarlierThan = EncodeTime(17, 0);
        dusk.On->Security = true;
        dusk.Off->TimeSetting = TTimeSetting::Time;
        dusk.Off->Time = EncodeTime(23, 0);
        dusk.Off->StoreInInterface = false;
        dusk.FromDate = Date(3, 1);
        dusk.ToDate = Date(10, 31);
        AddTimer(*lamp, TTimeSetting::Dusk, 30, 0b1000001);                 // 0:30 after Dusk
        AddTimer(*lamp, TTimeSetting::Dusk, -30, 0b0000110);                // 0:30 before Dusk
        // A mask of 0 selects no day at all. The timer still gets a row, with "None" in the Days
        // column.
        AddTimer(*fan, TTimeSetting::Time, 9 * 60, 0).ToDate = Date(6, 30); // 9:00
        TX10Timer &pumpTimer = AddTimer(*pump, TTimeSetting::Dawn, 0, AllWeekdays);
        pumpTimer.FromDate = Date(2, 1);
        pumpTimer.On->Multiple = true;
    }
    // The destructor body runs before the members are destroyed, so the global clock pointer is
    // taken back while the fake clock still exists.
    ~OverviewTest() override { SetClock(nullptr); }

    // One column of every row, top to bottom.
    static QStringList Column(const TTimerOverviewForm &form, int column)
    {
        QStringList texts;
        // RowCount counts timers and not grid rows, so an empty overview gives an empty list even
        // though the grid then still has one blank row.
        for (int r = 0; r < form.RowCount(); ++r)
            texts.append(form.RowTexts(r).at(column));
        return texts;
    }
    // Acts as a user does: the drop-down handler runs first, so the text is looked up in the list
    // as it stands after that, and only then is the index passed to the change handler. The slots
    // come in as member pointers so that the room and device filters share this helper.
    static void Choose(QComboBox *box, void (TTimerOverviewForm::*dropDown)(),
                       void (TTimerOverviewForm::*change)(int), TTimerOverviewForm &form, const QString &text)
    {
        (form.*dropDown)();
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        (form.*change)(index);
    }
    static QStringList Items(const QComboBox *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
        return items;
    }

    TFakeClock clock; // 15 June 2026, 12:00
    TDevice *lamp = nullptr;
    TDevice *fan = nullptr;
    TDevice *pump = nullptr;
    TRoom *garden = nullptr;
    TRoom *attic = nullptr;
    // One entry for each call of the opener: the device, the timer's number within that device
    // counted from 1, and the editor page.
    std::vector<std::tuple<TDevice *, int, int>> opened;
    // Stands in for the modal editor: it records the request and returns at once, so
    // RowDoubleClicked does not block. It captures the fixture, which outlives the forms because
    // they are locals of the test bodies.
    TTimerOverviewForm::TEditorOpener opener = [this](TDevice &device, int timer, int page) {
        opened.emplace_back(&device, timer, page);
    };
};

// ---- Rows ---------------------------------------------------------------------------------------

TEST_F(OverviewTest, EveryTimerOfTheHouseIsOneRow)
{
    TTimerOverviewForm form(house, opener);
    ASSERT_EQ(form.RowCount(), 5);
    EXPECT_EQ(form.Grid()->rowCount(), 5);
    // Row -1 is the header. The " >" after a caption marks the primary sort column in ascending
    // order, which is Room for a new form. The last two columns have no caption.
    EXPECT_EQ(form.RowTexts(-1),
              (QStringList{"Room >", "Device", "From date", "To date", "On", "Off", "Days", "Constraint (on)",
                           "Constraint (off)", "Special (on)", "Special (off)", "", ""}));
    // Sorted by room, then device, then the dates.
    EXPECT_EQ(Column(form, 0), (QStringList{"Garden", "Living", "Living", "Living", "Living"}));
    EXPECT_EQ(Column(form, 1).at(1), QStringLiteral("Fan (A2)"));
    // Fan, then the lamp's timers by their dates and On keys: its third, second and first.
    EXPECT_EQ(form.RowTexts(4), (QStringList{"Living", "Lamp (A1)", "01-03", "31-10", "Dusk", "23:00",
                                             "Weekdays", "1", "", "1", "0", "1", "0"}));
    // The pump's Off edge was never set, so its text and its flag columns are all blank rather
    // than "0". The To date was not set either and shows the default, 31 December.
    EXPECT_EQ(form.RowTexts(0), (QStringList{"Garden", "Pump (A3)", "01-02", "31-12", "Dawn", "", "All week",
                                             "0", "", "1", "", "1", ""}));
    EXPECT_EQ(form.RowTexts(1).at(4), QStringLiteral("9:00"));
    EXPECT_EQ(form.RowTexts(1).at(6), QStringLiteral("None"));
    // Row 2 is the lamp's third timer. The colour and the bold font belong to an active device;
    // the test for an inactive device checks the opposite on its own row.
    EXPECT_EQ(form.Grid()->item(2, 4)->foreground().color(), QColor(0, 255, 0));
    EXPECT_TRUE(form.Grid()->item(2, 5)->font().bold());
    EXPECT_EQ(form.Grid()->item(2, 9)->textAlignment(), int(Qt::AlignCenter));
}

TEST_F(OverviewTest, AnInactiveDevicesRowsAreGrey)
{
    // The device is toggled before the form is built, so the first fill already sees it as
    // inactive. Its timer is row 0 because "Garden" sorts before "Living".
    pump->ToggleActive();
    TTimerOverviewForm form(house, opener);
    EXPECT_EQ(form.Grid()->item(0, 4)->foreground().color(), QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(form.Grid()->item(0, 4)->font().bold());
}

TEST_F(OverviewTest, AHouseWithoutTimersShowsTheHeaderAndOneEmptyRow)
{
    for (TDevice *device : house.Devices())
        device->Timers->Clear();
    TTimerOverviewForm form(house, opener);
    EXPECT_EQ(form.RowCount(), 0);
    // The grid keeps one body row without items, which is why item(0, 0) is null while RowCount is
    // 0.
    EXPECT_EQ(form.Grid()->rowCount(), 1);
    EXPECT_EQ(form.Grid()->item(0, 0), nullptr);
}

TEST(OverviewTexts, DaysAndEdges)
{
    // The short names stand for exact sets only. 0b0111111 holds all the weekdays plus Sunday, yet
    // it is spelled out day by day, starting with Sunday at bit 0; 0b1000010 has bits 1 and 6 and
    // gives Monday and Saturday.
    const std::pair<int, const char *> days[] = {
        {0, "None"},
        {0b1000001, "Weekend"},
        {0b0111110, "Weekdays"},
        {127, "All week"},
        {0b0000001, "Sunday"},
        {0b1000010, "Monday, Saturday"},
        {0b0111111, "Sunday, Monday, Tuesday, Wednesday, Thursday, Friday"},
    };
    for (const auto &[set, text] : days)
        EXPECT_EQ(TTimerOverviewForm::DaysText(std::uint8_t(set)), QLatin1String(text)) << set;

    struct EdgeCase
    {
        TTimeSetting setting;
        int minutes; // time, or signed delay (after > 0)
        const char *text;
        // Expected sort key, counted in milliseconds. A fixed time counts its milliseconds since
        // midnight, while a sun edge lies at 500 plus or minus one for each minute of delay.
        double keyMs;
    };
    // For example, 9:05 is 545 minutes or 32,700,000, while 30 minutes after Dusk is 530 and 75
    // minutes before Dawn is 425. Sun edges with such delays therefore come before a fixed time of
    // 0:01, which would be 60,000. Dusk and Dawn share the base of 500, so without a delay they
    // tie.
    const EdgeCase edges[] = {
        {TTimeSetting::None, 0, "", 0},
        {TTimeSetting::Time, 9 * 60 + 5, "9:05", (9 * 60 + 5) * 60000.0},
        {TTimeSetting::Dusk, 0, "Dusk", 500},
        {TTimeSetting::Dawn, 0, "Dawn", 500},
        {TTimeSetting::Dusk, 30, "0:30 after Dusk", 530},
        {TTimeSetting::Dawn, -75, "1:15 before Dawn", 425},
    };
    for (const EdgeCase &e : edges) {
        TSingleTimer edge;
        edge.TimeSetting = e.setting;
        if (e.setting == TTimeSetting::Time) {
            edge.Time = MinutesToTime(e.minutes);
        } else {
            edge.Delay = MinutesToTime(std::abs(e.minutes));
            // A delay of zero takes DelayBefore here, yet the text must be plain "Dusk" or "Dawn"
            // and the key exactly 500: the direction has no effect without a delay.
            edge.DelayDirection = e.minutes > 0 ? DelayAfter : DelayBefore;
        }
        EXPECT_EQ(TTimerOverviewForm::EdgeText(edge), QLatin1String(e.text));
        // Dividing by OneMillisecond turns the key into milliseconds; the tolerance takes up
        // floating-point rounding and is far smaller than the step of 1 between two delays.
        EXPECT_NEAR(TTimerOverviewForm::EdgeSortKey(edge) / OneMillisecond, e.keyMs, 0.01) << e.text;
    }
}

// ---- Sorting ------------------------------------------------------------------------------------

TEST_F(OverviewTest, OnHeaderSortsSunEdgesByDelayBeforeFixedTimesThenReverses)
{
    TTimerOverviewForm form(house, opener);
    // The keys are 470 for the lamp's third timer, 500 for the pump and for the lamp's first, 530
    // for the lamp's second and 32,400,000 for the fan's 9:00.
    form.HeaderClicked(TTimerOverviewForm::ColOn);
    EXPECT_EQ(form.SortOrder()[0], TTimerOverviewForm::ColOn);
    EXPECT_EQ(form.RowTexts(-1).at(4), QStringLiteral("On >"));
    EXPECT_EQ(form.RowTexts(-1).at(0), QStringLiteral("Room"));
    // Dusk and Dawn without delay tie; the room column decides between them.
    EXPECT_EQ(Column(form, 4), (QStringList{"0:30 before Dusk", "Dawn", "Dusk", "0:30 after Dusk", "9:00"}));
    form.HeaderClicked(TTimerOverviewForm::ColOn);
    EXPECT_EQ(form.RowTexts(-1).at(4), QStringLiteral("On <"));
    // The second click reverses the primary column only. Dawn and Dusk still tie at 500, and the
    // room column, still ascending, keeps Garden's Dawn ahead of Living's Dusk.
    EXPECT_EQ(Column(form, 4), (QStringList{"9:00", "0:30 after Dusk", "Dawn", "Dusk", "0:30 before Dusk"}));
}

TEST_F(OverviewTest, AClickedColumnBecomesPrimaryAndTheOthersKeepTheirOrder)
{
    TTimerOverviewForm form(house, opener);
    form.HeaderClicked(TTimerOverviewForm::ColDays);
    form.HeaderClicked(TTimerOverviewForm::ColToDate);
    const auto order = form.SortOrder();
    // The order starts with room 0 and device 1. Clicking Days puts 6 in front, giving 6, 0, 1;
    // clicking To date then puts 3 before that, giving 3, 6, 0, 1.
    EXPECT_EQ((std::vector<int>(order.begin(), order.begin() + 4)), (std::vector<int>{3, 6, 0, 1}));
    // To dates compare as dates: 30 June before 31 October before 31 December.
    EXPECT_EQ(Column(form, 3), (QStringList{"30-06", "31-10", "31-12", "31-12", "31-12"}));
    // Equal To dates fall back on the Days texts.
    EXPECT_EQ(Column(form, 6).mid(2), (QStringList{"All week", "Monday, Tuesday", "Weekend"}));
}

// ---- Filters ------------------------------------------------------------------------------------

TEST_F(OverviewTest, RoomAndDeviceFiltersNarrowTheRows)
{
    TTimerOverviewForm form(house, opener);
    form.cboRoomDropDown();
    // The list follows the order of the rooms in the house, not the sorted order of the rows, and
    // includes Attic although no timer there gives a row.
    EXPECT_EQ(Items(form.RoomFilter()), (QStringList{"All rooms", "Living", "Garden", "Attic"}));

    Choose(form.RoomFilter(), &TTimerOverviewForm::cboRoomDropDown, &TTimerOverviewForm::cboRoomChange, form,
           QStringLiteral("Living"));
    EXPECT_EQ(form.RowCount(), 4);
    form.cboDeviceDropDown();
    EXPECT_EQ(Items(form.DeviceFilter()), (QStringList{"All devices", "Lamp (A1)", "Fan (A2)"}));

    Choose(form.DeviceFilter(), &TTimerOverviewForm::cboDeviceDropDown, &TTimerOverviewForm::cboDeviceChange,
           form, QStringLiteral("Fan (A2)"));
    EXPECT_EQ(Column(form, 1), QStringList{"Fan (A2)"});

    // A new room resets the device filter.
    Choose(form.RoomFilter(), &TTimerOverviewForm::cboRoomDropDown, &TTimerOverviewForm::cboRoomChange, form,
           QStringLiteral("Attic"));
    EXPECT_EQ(form.DeviceFilter()->currentText(), QStringLiteral("All devices"));
    EXPECT_EQ(form.RowCount(), 0);
    EXPECT_EQ(form.Grid()->rowCount(), 1);
    form.cboDeviceDropDown();
    // The device list is limited to the chosen room and names the heater even though it has no
    // timers.
    EXPECT_EQ(Items(form.DeviceFilter()), (QStringList{"All devices", "Heater (A4)"}));

    Choose(form.RoomFilter(), &TTimerOverviewForm::cboRoomDropDown, &TTimerOverviewForm::cboRoomChange, form,
           QStringLiteral("All rooms"));
    EXPECT_EQ(form.RowCount(), 5);
}

// ---- Double-click -------------------------------------------------------------------------------

TEST_F(OverviewTest, DoubleClickOpensTheEditorOnTheClickedTimerAndPage)
{
    TTimerOverviewForm form(house, opener);
    form.HeaderClicked(TTimerOverviewForm::ColOn); // rows: lamp 3, pump 1, lamp 1, lamp 2, fan 1
    // The columns taken here lie at the ends of each page's range: 0 and 6 for the timer page, 7
    // and 8 for constraints, 9 and 12 for special settings. The timer number is the position in
    // the device's own list and not the row: row 0 gives the lamp's number 3.
    const std::tuple<int, int, TDevice *, int, int> cases[] = {
        // row, column, device, timer, page
        {0, 0, lamp, 3, TTimerForm::PageTimer},          {1, 6, pump, 1, TTimerForm::PageTimer},
        {2, 7, lamp, 1, TTimerForm::PageConstraints},    {3, 8, lamp, 2, TTimerForm::PageConstraints},
        {4, 9, fan, 1, TTimerForm::PageSpecialSettings}, {2, 12, lamp, 1, TTimerForm::PageSpecialSettings},
    };
    for (const auto &[row, column, device, timer, page] : cases) {
        // Emptied for each case, so that a size of 1 proves exactly one call for this
        // double-click.
        opened.clear();
        form.RowDoubleClicked(row, column);
        ASSERT_EQ(opened.size(), 1u) << row << "," << column;
        EXPECT_EQ(std::get<0>(opened[0]), device);
        EXPECT_EQ(std::get<1>(opened[0]), timer);
        EXPECT_EQ(std::get<2>(opened[0]), page);
    }
    // What the editor changed shows at once, in the same order.
    TTimerOverviewForm edited(
        house, [](TDevice &device, int, int) { AddTimer(device, TTimeSetting::Time, 6 * 60); });
    edited.HeaderClicked(TTimerOverviewForm::ColOn);
    // Row 4 is the fan's 9:00 timer, so the opener adds a 6:00 timer to the fan. With the On sort
    // kept, the new key of 21,600,000 falls between the sun edges and 9:00: 6:00 takes row 4 and
    // 9:00 moves to row 5.
    edited.RowDoubleClicked(4, 0);
    EXPECT_EQ(edited.RowCount(), 6);
    EXPECT_EQ(Column(edited, 4).last(), QStringLiteral("9:00"));
    EXPECT_EQ(Column(edited, 4).at(4), QStringLiteral("6:00"));
}

// A network client replaces its whole document when the server sends one, also while the
// overview is open: the freed devices and timers are never touched again (run under the
// address sanitizer), and the rows follow the new house.
TEST_F(OverviewTest, ADocumentReplacedWhileOpenIsShownAfresh)
{
    TTimerOverviewForm form(house, opener);
    Choose(form.RoomFilter(), &TTimerOverviewForm::cboRoomDropDown, &TTimerOverviewForm::cboRoomChange, form,
           QStringLiteral("Garden"));
    ASSERT_EQ(form.RowCount(), 1);
    // Room is already the primary column, so this click turns it to descending. The form thus has
    // both a used filter and a changed sort order before the house is replaced.
    form.HeaderClicked(TTimerOverviewForm::ColRoom);
    Choose(form.RoomFilter(), &TTimerOverviewForm::cboRoomDropDown, &TTimerOverviewForm::cboRoomChange, form,
           QStringLiteral("All rooms"));
    ASSERT_EQ(form.RowCount(), 5);

    // From here on the fixture's lamp, fan, pump, garden and attic point to freed objects; the
    // rest of the test may use only the rooms and devices it creates itself.
    house.ClearRooms();
    TRoom *hall = house.AddRoom(QStringLiteral("Hall"));
    TDevice *bell = house.CreateDevice(*hall, AM12);
    bell->SetCaption(QStringLiteral("Bell"));
    // The first timer starts on 1 April and the second on 1 January, so sorting by From date
    // reverses the list order. The double-click on row 0 must therefore report timer 2.
    AddTimer(*bell, TTimeSetting::Time, 7 * 60).FromDate = Date(4, 1);
    AddTimer(*bell, TTimeSetting::Time, 8 * 60).FromDate = Date(1, 1);
    // Before the window has caught up: sorting and a double-click on a row of the old house.
    form.HeaderClicked(TTimerOverviewForm::ColFromDate);
    form.HeaderClicked(TTimerOverviewForm::ColToDate);
    form.RowDoubleClicked(0, TTimerOverviewForm::ColRoom);
    // The row that was clicked belongs to a timer that no longer exists, so the opener must not be
    // called for it.
    EXPECT_TRUE(opened.empty());

    ASSERT_TRUE(WaitUntil(
        [&] {
            return Column(form, TTimerOverviewForm::ColRoom) ==
                   QStringList{QStringLiteral("Hall"), QStringLiteral("Hall")};
        },
        std::chrono::seconds(5)));
    // To date was the last header clicked, so From date is not primary at this point and the click
    // sorts it ascending instead of reversing it.
    form.HeaderClicked(TTimerOverviewForm::ColFromDate);
    EXPECT_EQ(Column(form, TTimerOverviewForm::ColFromDate),
              (QStringList{QStringLiteral("01-01"), QStringLiteral("01-04")}));
    form.RowDoubleClicked(0, TTimerOverviewForm::ColOn);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<0>(opened[0]), bell);
    EXPECT_EQ(std::get<1>(opened[0]), 2);

    // A room filter that names a room which went with the old document falls back to all rooms.
    Choose(form.RoomFilter(), &TTimerOverviewForm::cboRoomDropDown, &TTimerOverviewForm::cboRoomChange, form,
           QStringLiteral("Hall"));
    // Hall is the only room, so it has index 0. Its replacement has no devices, which is why the
    // filter falls back to all rooms and still leaves no rows.
    house.RemoveRoom(0);
    house.AddRoom(QStringLiteral("Cellar"));
    ASSERT_TRUE(WaitUntil([&] { return form.RoomFilter()->currentText() == QStringLiteral("All rooms"); },
                          std::chrono::seconds(5)));
    EXPECT_EQ(form.RowCount(), 0);
}

TEST_F(OverviewTest, TheMainWindowsEntryOpensOneOverviewWhoseDoubleClickOpensTheEditor)
{
    bool overviewSeen = false, editorSeen = false;
    const int modified = shell.Modified;
    // Execute blocks in a modal loop, so the checks are queued beforehand and run inside that
    // loop. A failed ASSERT leaves only the lambda, and the two flags tell the test body how far
    // the lambdas came.
    QTimer::singleShot(0, qApp, [&] {
        auto *form = qobject_cast<TTimerOverviewForm *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        overviewSeen = true;
        EXPECT_EQ(TTimerOverviewForm::Instance(), form);
        TTimerOverviewForm::Execute(house, {}); // the open one comes forward, no second one
        EXPECT_EQ(QApplication::activeModalWidget(), form);
        form->HeaderClicked(TTimerOverviewForm::ColOn); // row 2: the lamp's first timer
        // Queued before the double-click, because RowDoubleClicked returns only after the editor
        // has closed. This inner step closes the editor; the outer one then goes on to close the
        // overview.
        QTimer::singleShot(0, qApp, [&] {
            auto *editor = qobject_cast<TTimerForm *>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            editorSeen = true;
            // The lamp has three timers and row 2 is its first, hence "1/3". With the empty opener
            // passed to Execute, the double-click opens the real editor form.
            EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("lblIndex"))->text(), QStringLiteral("1/3"));
            EXPECT_EQ(editor->findChild<QTabWidget *>(QStringLiteral("PageControl"))->currentIndex(),
                      TTimerForm::PageConstraints);
            editor->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        });
        form->RowDoubleClicked(2, TTimerOverviewForm::ColConstraintOn);
        form->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    });
    TTimerOverviewForm::Execute(house, {});
    EXPECT_TRUE(overviewSeen);
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(TTimerOverviewForm::Instance(), nullptr);
    EXPECT_EQ(shell.Modified, modified) << "OK without a change";
}

// ---- Printing and window ------------------------------------------------------------------------

int PdfPages(const QString &path)
{
    // A file that cannot be opened or does not start as a PDF gives -1, which can never equal a
    // real page count.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF"))
        return -1;
    // Counts the page objects by their type entry. The character after "/Page" is part of each
    // pattern so that "/Type /Pages", the node of the page tree, is not counted as a page.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ") +
               pdf.count("/Type /Page/") + pdf.count("/Type /Page>"));
}

TEST_F(OverviewTest, PrintsOnePageForASmallHouseAndRepeatsTheHeaderOnLongOnes)
{
    QTemporaryDir dir;
    {
        TTimerOverviewForm form(house, opener);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("small.pdf")));
        EXPECT_EQ(form.PrintGrid(printer), 1);
        EXPECT_EQ(PdfPages(dir.filePath(QStringLiteral("small.pdf"))), 1);
    }
    // Adds fixed times from 0:00 to 2:29, which makes 155 rows with the five of the fixture.
    for (int i = 0; i < 150; ++i)
        AddTimer(*fan, TTimeSetting::Time, i);
    TTimerOverviewForm form(house, opener);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setOutputFileName(dir.filePath(QStringLiteral("long.pdf")));
    // How many rows fit on a page depends on fonts and paper, so the test asks only for more than
    // one page and for the returned number to match the file.
    const int pages = form.PrintGrid(printer);
    EXPECT_GT(pages, 1);
    EXPECT_EQ(PdfPages(dir.filePath(QStringLiteral("long.pdf"))), pages);
}

TEST_F(OverviewTest, FirstOpeningCentresTheDefaultSizeAndTheBoundsAreKept)
{
    namespace K = keys::TimerOverview;
    {
        // The inner scope destroys the form, and by then its bounds must be in the settings; the
        // checks below read them directly before a second form restores them.
        TTimerOverviewForm form(house, opener);
        EXPECT_EQ(form.size(), QSize(1200, 800));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The tolerance of 20 pixels leaves room for the window frame and rounding.
        EXPECT_LE(std::abs(form.frameGeometry().center().x() - screen.center().x()), 20);
        form.resize(900, 600);
        form.move(40, 30);
    }
    EXPECT_EQ(Settings().Read(K::Bounds.Width), 900);
    EXPECT_EQ(Settings().Read(K::Bounds.Height), 600);
    TTimerOverviewForm again(house, opener);
    EXPECT_EQ(again.size(), QSize(900, 600));
    EXPECT_EQ(again.pos(), QPoint(40, 30));
}

} // namespace
} // namespace lumidor::test
