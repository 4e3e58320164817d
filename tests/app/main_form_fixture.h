#pragma once

// A main window in fresh XDG folders, with the settings written before it is created, and a
// house document written by the house's own writer.

#include "app/main/running_program.h"
#include "app/window/main_form.h"

#include "comm/cm11a.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/time_zone.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_dlg.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lumidor::test {

// A document of rooms, each with devices given by unit type (addresses from A1 on).
inline QString WriteHouseDocument(const QString &fileName,
                                  const std::vector<std::pair<QString, std::vector<int>>> &rooms)
{
    THouse house;
    house.SetDataFolder(QFileInfo(fileName).absolutePath());
    for (const auto &[name, types] : rooms) {
        TRoom *room = house.AddRoom(name);
        for (int type : types)
            house.CreateDevice(*room, TUnitType(type));
    }
    const THouseFileResult result = SaveHouseFile(house, fileName);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    return fileName;
}

// The controller's last status reply says its clock is `behind` seconds behind the computer's
// standard time (negative: ahead).
inline void SetControllerClockBehind(TX10_Gateway &gateway, int behind)
{
    const TDateTime clock = LocalToInterfaceTime(Now()) - behind * OneSecond;
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(clock, hour, minute, second, msec);
    TInterfaceStatus status = gateway.InterfaceStatus();
    status.InterfaceDayOfYear = std::uint16_t(DayOfTheYear(clock));
    status.InterfaceHour = std::uint8_t(hour);
    status.InterfaceMinute = std::uint8_t(minute);
    status.InterfaceSecond = std::uint8_t(second);
    gateway.SetInterfaceStatus(status);
}

// The driver's timings for a window against the zero-delay simulator: no pauses, and the
// controller's own read time-out. The simulator answers at once, so the time-out only bounds a
// reply that a loaded machine holds back; a short one gives up on a reply still on its way, and
// the late bytes are then misread as the answer to the next command.
inline void UseSimulatorTimings(TX10_Gateway &gateway)
{
    if (auto *serial = dynamic_cast<TX10_CM11A *>(&gateway))
        serial->SetDriverTimings(TCM11ATimings::Fast(std::chrono::seconds(5)));
}

inline void Settle()
{
    for (int i = 0; i < 5; ++i) {
        MainThread::ServePending();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The window as the tests hold it: created with its program as the program block creates them
// (the program first), and freed before it.
class TestWindow
{
public:
    TestWindow &operator=(std::unique_ptr<TRunningProgram> program)
    {
        m_program = std::move(program);
        return *this;
    }
    TMainForm *operator->() const { return &m_program->Window(); }
    TMainForm &operator*() const { return m_program->Window(); }
    explicit operator bool() const { return m_program != nullptr; }
    void reset() { m_program.reset(); }

private:
    std::unique_ptr<TRunningProgram> m_program;
};

class MainFormTest : public ::testing::Test
{
protected:
    MainFormTest()
    {
        xdg = std::make_unique<TempXdg>();
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        MessageDlgHook::Reset();
        FileDialogHook::Reset();
        // A box nobody expected fails the test instead of blocking it.
        MessageDlgHook::SetResponder([](const TMessageDlgRequest &request) {
            ADD_FAILURE() << "unexpected message box: " << request.Text.toStdString();
            return int(mrCancel);
        });
        FileDialogHook::SetResponder([](const TFileDialogRequest &request) {
            ADD_FAILURE() << "unexpected file dialog: " << request.Caption.toStdString();
            return QString();
        });
    }
    ~MainFormTest() override
    {
        form.reset();
        MessageDlgHook::Reset();
        FileDialogHook::Reset();
        FreeSettings();
        ResetLogForTests();
    }

    // The window with a CM11A that is not connected (no worker threads).
    TMainForm &Open(QStringList arguments = {}, bool connect = false)
    {
        TRunningProgramOptions options;
        options.Arguments = std::move(arguments);
        options.Connect = connect;
        options.Program.ConfigureController = UseSimulatorTimings;
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }

    QString DataPath(const QString &name) const { return xdg->dataHome() + QStringLiteral("/") + name; }
    static QByteArray FileBytes(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<TempXdg> xdg;
    TestWindow form;
};

} // namespace lumidor::test
