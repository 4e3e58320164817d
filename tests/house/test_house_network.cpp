#include "house/house_network.h"

#include "house_fixture.h"

#include <QBuffer>
#include <QImage>

namespace lumidor {
namespace {

using test::HouseFixture;

class HouseNetworkTest : public HouseFixture
{
protected:
    HouseNetworkTest()
        : document(
              house, [](TUnitType) { return QImage(); }, [] { return QStringLiteral("/data/Home.x10"); })
    {
    }
    static QImage Picture(Qt::GlobalColor color)
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(color);
        return picture;
    }
    THouseNetworkDocument document;
};

TEST_F(HouseNetworkTest, SendsOnlyPicturesWithAFileNameAsJpeg)
{
    TDevice *lamp = AddAt(1, 'A', 2);
    ASSERT_TRUE(lamp);
    lamp->OnImage.FileName = QStringLiteral("Images\\A2_On.bmp");
    lamp->OnImage.Image = Picture(Qt::red);
    lamp->OffImage.Image = Picture(Qt::blue); // loaded, but no name of its own: a default
    AddAt(1, 'B', 3);

    const auto pictures = document.DevicePictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].House, 'A');
    EXPECT_EQ(pictures[0].Unit, 2);
    EXPECT_TRUE(pictures[0].IsOn);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(pictures[0].Jpeg, "JPG"));
    EXPECT_EQ(decoded.size(), QSize(40, 30));
    EXPECT_EQ(document.DocumentFileName(), QStringLiteral("/data/Home.x10"));
    EXPECT_FALSE(document.HouseSnapshot(48).isEmpty());
}

TEST_F(HouseNetworkTest, AReceivedPictureReplacesTheDevicesPictureOnly)
{
    TDevice *lamp = AddAt(1, 'C', 7);
    ASSERT_TRUE(lamp);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(Picture(Qt::green).save(&buffer, "JPG", 70));
    }
    struct Case
    {
        const char *what;
        THouseCode house;
        TUnitCode unit;
        QByteArray bytes;
        bool taken;
    };
    const Case cases[] = {
        {"no device there", 'C', 8, jpeg, false},
        {"a name, not a picture", 'C', 7, QByteArrayLiteral("../../etc/passwd"), false},
        {"a picture", 'C', 7, jpeg, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AssignReceivedImage(house, c.house, c.unit, false, c.bytes), c.taken);
    }
    EXPECT_FALSE(lamp->OffImage.Image.isNull());
    EXPECT_TRUE(lamp->OffImage.FileName.isEmpty());
    EXPECT_TRUE(lamp->OnImage.Image.isNull());
}

TEST_F(HouseNetworkTest, RoomCommandsOutsideThePagesDoNothing)
{
    AddAt(1, 'A', 1);
    document.RoomCommand(-1, TX10Function::AllUnitsOff, QStringLiteral("10.0.0.2"));
    document.RoomCommand(1, TX10Function::AllUnitsOff, QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(shell.MacroRuns.isEmpty());
    document.RoomCommand(0, TX10Function::AllUnitsOff, QStringLiteral("10.0.0.2"));
    ASSERT_FALSE(shell.MacroRuns.isEmpty());
    EXPECT_TRUE(shell.MacroRuns.first().startsWith(QStringLiteral("run src=10.0.0.2")));
}

} // namespace
} // namespace lumidor
