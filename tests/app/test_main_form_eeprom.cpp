// lumidor-test: gui threaded
// The main window with its interface-memory image builder against the CM11A simulator: a timer
// marked "Store in interface" is downloaded block by block into the controller and the window
// keeps exactly what the controller received; a timer the computer runs fires through the
// window's macro execution at its moment.

#include "main_form_fixture.h"

#include "app/dialogs/progress_form.h"
#include "house/device.h"
#include "house/eeprom.h"
#include "house/ui/sun_rise_set_box.h"
#include "platform/clock.h"
#include "recording_simulator.h"
#include "support/fake_clock.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QLineSeries>
#include <QTest>
#include <QTimer>

namespace lumidor::test {
namespace {

class InterfaceMemoryEndToEnd : public MainFormTest, public TRecordingSimulator
{
protected:
    InterfaceMemoryEndToEnd()
    {
        Settings().WriteInteger(QString(), QStringLiteral("Serialv2"), 1);
        Settings().WriteString(QString(), QStringLiteral("Com port"), sim.SlavePath());
    }
    ~InterfaceMemoryEndToEnd() override
    {
        form.reset();
        sim.Stop();
        SetClock(nullptr);
    }

    // A document with one lamp on A1 whose one timer switches it on every day at h:m.
    QString LampDocument(int h, int m, bool storeInInterface)
    {
        const QString fileName = xdg->root() + QStringLiteral("/lamp.x10");
        THouse house;
        house.SetDataFolder(xdg->root());
        TDevice *lamp = house.CreateDevice(*house.AddRoom(QStringLiteral("Living")), 1);
        lamp->SetCaption(QStringLiteral("Lamp"));
        TX10Timer &timer = *lamp->Timers->AddNew();
        timer.Days = AllWeekdays;
        timer.On->TimeSetting = TTimeSetting::Time;
        timer.On->Time = EncodeTime(h, m);
        timer.On->StoreInInterface = storeInInterface;
        timer.Off->TimeSetting = TTimeSetting::None;
        const THouseFileResult result = SaveHouseFile(house, fileName);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        return fileName;
    }

    // The wall clock stands still where the test puts it; the steady clock runs on, so every
    // wait of the drivers keeps its real length. It outlives the window: its workers read it
    // until they are joined.
    TFakeClock clock{TFakeClock::TSteady::Runs};
};

TEST_F(InterfaceMemoryEndToEnd, DownloadWritesTheStoredTimerAndKeepsWhatTheControllerReceived)
{
    ASSERT_TRUE(started);
    TMainForm &w = Open({LampDocument(6, 30, true)}, true);
    w.show();
    ASSERT_TRUE(WaitUntil([&] {
        return w.Core().Gateway()->Active() && w.Action(TActionId::Download)->isEnabled() &&
               !w.StatusPanel(5)->text().isEmpty();
    }));
    TEeprom *eeprom = w.Core().Eeprom();
    ASSERT_NE(eeprom, nullptr);
    EXPECT_FALSE(eeprom->InSync());
    EXPECT_EQ(w.StatusPanel(5)->text(), QStringLiteral("Eeprom out sync"));
    const int size = eeprom->ImageSize();
    EXPECT_GT(size, 6); // the timer and its macro
    EXPECT_EQ(w.StatusPanel(6)->text(), QString::number(size) + QStringLiteral("B / 1024B"));

    MessageDlgHook::Reset();
    MessageDlgHook::SetNextAnswer(mrYes);
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, &w, [&] {
        if (TProgressForm *dialog = w.ProgressForm(); dialog && dialog->isVisible() && dialog->Closable())
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    const int blocksBefore = sim.MemoryBlocksWritten();
    closer.start();
    w.DownloadInterface();
    closer.stop();
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text,
              QStringLiteral("Do you want to download the timers and macros?"));

    // The first block cleared, then all 64 blocks; the controller holds what "Eeprom.bin" holds.
    EXPECT_EQ(sim.MemoryBlocksWritten() - blocksBefore, 65);
    const std::array<uint8_t, 1024> memory = sim.Memory();
    const QByteArray received(reinterpret_cast<const char *>(memory.data()), 1024);
    const QByteArray saved = FileBytes(TEeprom::ImageFileName());
    ASSERT_EQ(saved.size(), 1024);
    EXPECT_EQ(received, saved);
    // One timer record: the macro table starts at 9 + 3.
    EXPECT_EQ(received.left(2), QByteArray::fromHex("000c"));
    EXPECT_TRUE(eeprom->InSync());
    EXPECT_EQ(w.StatusPanel(5)->text(), QStringLiteral("Eeprom in sync"));
    EXPECT_FALSE(
        Settings().ReadString(QString(), QStringLiteral("Last Eeprom download"), QString()).isEmpty());
}

TEST_F(InterfaceMemoryEndToEnd, ComputerRunTimerFiresThroughTheWindowAndSendsItsCommand)
{
    ASSERT_TRUE(started);
    clock.Set(QDateTime(QDate(2026, 6, 15), QTime(6, 59, 30), Qt::LocalTime));
    SetClock(&clock);
    // Not stored in the controller: the computer runs it although the CM11A has a memory.
    TMainForm &w = Open({LampDocument(7, 0, false)}, true);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A Hail request")); }));
    // The controller's clock (1 January) is far off: once the reader thread has activated the
    // controller, its refresh runs the window's clock check, which sets that clock, stops the
    // computer's hidden macros and plans its timers again. The tick must come after it.
    ASSERT_TRUE(WaitUntil([&] { return sim.ClockSets() >= 1; }));
    TEeprom *eeprom = w.Core().Eeprom();
    ASSERT_TRUE(eeprom->PCTimerArmed());
    EXPECT_EQ(DateTimeToStr(eeprom->ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 15, 7, 0)));
    ASSERT_EQ(eeprom->DueMacros().Count(), 1);
    EXPECT_EQ(eeprom->DueMacros().GetMacro(0)->Name, QStringLiteral("Lamp"));
    EXPECT_FALSE(Frames().contains(QStringLiteral("A On")));

    // The window's one-second tick after 7:00.
    clock.Set(QDateTime(QDate(2026, 6, 15), QTime(7, 0, 1), Qt::LocalTime));
    eeprom->OnPCTimer();
    ASSERT_TRUE(WaitUntil([&] { return Frames().contains(QStringLiteral("A On")); }));
    EXPECT_TRUE(Frames().contains(QStringLiteral("A1")));
    // Re-planned from 7:00: the next morning.
    EXPECT_EQ(DateTimeToStr(eeprom->ArmedTime()), DateTimeToStr(EncodeDateTime(2026, 6, 16, 7, 0)));
}

TEST_F(InterfaceMemoryEndToEnd, SunChartOpensFromTheWindowAndGoesBeforeTheBuilder)
{
    TMainForm &w = Open({LampDocument(6, 30, true)});
    ASSERT_NE(w.Action(TActionId::ShowSunRiseSet), nullptr);
    w.Action(TActionId::ShowSunRiseSet)->trigger();
    TSunRiseSetBox *box = SunRiseSetBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Series(TSunRiseSetBox::SunriseSeries)->count(), QDate::currentDate().daysInYear());
    // A fixed timer only: the image holds no sun times, so its series stay hidden.
    EXPECT_FALSE(box->Series(TSunRiseSetBox::ImageSunriseSeries)->isVisible());
    // Triggered again: the same window, refreshed.
    w.Action(TActionId::ShowSunRiseSet)->trigger();
    EXPECT_EQ(SunRiseSetBox(), box);
    // The window goes with the builder it draws from.
    form.reset();
    EXPECT_EQ(SunRiseSetBox(), nullptr);
}

} // namespace
} // namespace lumidor::test
