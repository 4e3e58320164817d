#include "support/house_file_fuzz.h"

#include "comm/log.h"
#include "house/house.h"
#include "house/house_file.h"
#include "support/fake_house_services.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace lumidor::test {

namespace {

[[noreturn]] void Broken(const char *what, const QString &detail)
{
    std::fprintf(stderr, "house document reader: %s (%s)\n", what, detail.toUtf8().constData());
    std::abort();
}

// One house for every run: building the fakes and the folder each time would dominate.
struct TFuzzHouse
{
    TFuzzHouse()
    {
        // Without document mode no picture file named by the input is ever opened.
        controller.Caps.Remove(TInterfaceCapability::capDocumentMode);
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(folder.path());
    }
    QTemporaryDir folder;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
};

} // namespace

int FuzzHouseFile(const std::uint8_t *data, std::size_t size)
{
    static TFuzzHouse fuzz;
    THouse &house = fuzz.house;
    house.ClearRooms();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const THouseFileResult read = ReadHouseDocument(house, input);
    if (!read.Ok) {
        if (read.Error.isEmpty())
            Broken("failed without a reason", {});
        if (house.RoomCount() != 0)
            Broken("failed document left rooms behind", read.Error);
    } else {
        QByteArray once;
        const THouseFileResult written = WriteHouseDocument(house, once);
        if (!written.Ok)
            Broken("read document does not write", written.Error);
        house.ClearRooms();
        const THouseFileResult again = ReadHouseDocument(house, once);
        if (!again.Ok)
            Broken("written document does not read", again.Error);
        QByteArray twice;
        WriteHouseDocument(house, twice);
        if (twice != once)
            Broken("written document reads back differently", QString::fromLatin1(once.left(200)));
    }
    house.ClearRooms();
    fuzz.controller.ClearCalls();
    fuzz.shell.Messages.clear();
    TakePendingLogLines();
    return 0;
}

} // namespace lumidor::test
