// lumidor-test: threaded
// The look-up the controller's worker threads use while the main thread adds and removes devices.

#include "house_fixture.h"

#include "comm/main_thread.h"
#include "support/watchdog.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

namespace lumidor::test {
namespace {

using WorkerLookup = HouseFixture;

TEST_F(WorkerLookup, SeesMacroFlagsOfPlacedDevicesOnly)
{
    std::shared_ptr<IHouseLookup> lookup = house.Lookup();
    EXPECT_FALSE(lookup->DeviceMacroInfo('A', 1).has_value());
    TDevice *macro = Add(UnitTypeMacro);
    macro->OffMacro->DirectMacroTrigger = true;
    macro->OffMacro->StoreInInterface = false;
    macro->DimDuration = TDimDuration::Minutes5;
    macro->MacrosChanged();
    auto info = lookup->DeviceMacroInfo('A', 1);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->OffMacro.DirectTrigger);
    EXPECT_FALSE(info->OffMacro.StoreInInterface);
    EXPECT_TRUE(info->OnMacro.StoreInInterface);
    EXPECT_EQ(info->DimDuration, TDimDuration::Minutes5);

    ASSERT_TRUE(macro->ChangeHouseCode('F'));
    EXPECT_FALSE(lookup->DeviceMacroInfo('A', 1).has_value());
    EXPECT_TRUE(lookup->DeviceMacroInfo('F', 1).has_value());
    house.RemoveDeviceFromRoom(macro);
    EXPECT_FALSE(lookup->DeviceMacroInfo('F', 1).has_value());
    // A look-up that outlives its house answers "no device".
    room = nullptr;
    house.ClearRooms();
    EXPECT_FALSE(lookup->RunDeviceMacro('F', 1, true, QStringLiteral("W")));
}

TEST_F(WorkerLookup, WorkerRunsMacrosWhileTheMainThreadRemovesDevices)
{
    std::shared_ptr<IHouseLookup> lookup = house.Lookup();
    std::atomic<bool> done{false};
    std::atomic<int> ran{0};
    std::thread worker([&] {
        for (int i = 0; i < 400; ++i) {
            if (auto info = lookup->DeviceMacroInfo('A', 1))
                (void)info->MacroFor(true).DirectTrigger;
            if (i % 4 == 0 && lookup->RunDeviceMacro('A', 1, i % 8 == 0, QStringLiteral("W")))
                ++ran;
        }
        done = true;
        MainThread::WakeJoiners();
    });
    // The main thread keeps adding and removing the device, serving the worker's calls between.
    int round = 0;
    MainThread::Join([&] {
        if (done)
            return true;
        if (TDevice *d = house.FindDevice('A', 1)) {
            house.RemoveDeviceFromRoom(d);
        } else {
            TDevice *macro = Add(UnitTypeMacro);
            macro->OnMacro->DirectMacroTrigger = (++round % 2) == 0;
            macro->MacrosChanged();
        }
        return false;
    });
    worker.join();
    // The starts handed over run now; one whose device went meanwhile starts nothing.
    QCoreApplication::sendPostedEvents();
    int runs = 0;
    for (const QString &line : shell.MacroRuns)
        runs += line.startsWith(QStringLiteral("run src=W")) ? 1 : 0;
    EXPECT_LE(runs, ran.load());
}

TEST_F(WorkerLookup, AWorkerStartsAMacroWithoutWaitingForTheMainThread)
{
    TDevice *scene = Add(UnitTypeMacro);
    scene->SetCaption(QStringLiteral("Scene"));
    scene->OnMacro->StoreInInterface = false;
    scene->MacrosChanged();
    std::shared_ptr<IHouseLookup> lookup = house.Lookup();
    bool started = false;
    {
        // The main thread serves nothing meanwhile, as when it waits for the port lock that the
        // worker holds while it decodes what the controller heard.
        TWatchdog watchdog("a macro start from a worker");
        std::thread worker([&] { started = lookup->RunDeviceMacro('A', 1, true, QString()); });
        worker.join();
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(shell.MacroRuns.isEmpty());
    QCoreApplication::sendPostedEvents();
    // Started in the main thread's turn, all of it in the run's own thread.
    ASSERT_FALSE(shell.MacroRuns.isEmpty());
    EXPECT_EQ(shell.MacroRuns.first(), QStringLiteral("run src= name=Scene"));

    // A device removed before the main thread's turn starts nothing.
    shell.MacroRuns.clear();
    std::thread worker([&] { started = lookup->RunDeviceMacro('A', 1, false, QString()); });
    worker.join();
    EXPECT_TRUE(started);
    house.RemoveDeviceFromRoom(scene);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shell.MacroRuns.isEmpty());
}

} // namespace
} // namespace lumidor::test
