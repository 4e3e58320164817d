#include "house/house_snapshot.h"

#include "house_fixture.h"

#include <QtEndian>

namespace lumidor {
namespace {

using test::HouseFixture;

// Reads a snapshot back the way a client does.
class SnapshotReader
{
public:
    explicit SnapshotReader(QByteArray data) : m_data(std::move(data)) {}

    qint32 Int32()
    {
        EXPECT_LE(m_pos + 4, m_data.size());
        const qint32 value = qFromLittleEndian<qint32>(m_data.constData() + m_pos);
        m_pos += 4;
        return value;
    }
    int Byte() { return quint8(m_data.at(m_pos++)); }
    QByteArray Line()
    {
        const qsizetype end = m_data.indexOf("\r\n", m_pos);
        EXPECT_GE(end, 0);
        const QByteArray line = m_data.mid(m_pos, end - m_pos);
        m_pos = end + 2;
        return line;
    }
    // A picture record; a null image for length 0.
    QImage Picture()
    {
        const qint32 length = Int32();
        const QByteArray bitmap = m_data.mid(m_pos, length);
        m_pos += length;
        if (length == 0)
            return {};
        EXPECT_TRUE(bitmap.startsWith("BM"));
        return QImage::fromData(bitmap, "BMP");
    }
    bool AtEnd() const { return m_pos == m_data.size(); }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
};

class HouseSnapshotTest : public HouseFixture
{
protected:
    QByteArray Snapshot(int size)
    {
        QByteArray out;
        EXPECT_TRUE(WriteHouseSnapshot(
            house, size,
            [this](TUnitType type) {
                defaultsAsked.append(type);
                return defaultPicture;
            },
            out));
        return out;
    }

    QImage defaultPicture = [] {
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        return picture;
    }();
    QList<TUnitType> defaultsAsked;
};

TEST_F(HouseSnapshotTest, KitchenWithoutDevicesOnAnInactiveController)
{
    controller.IsActive = false;
    room->SetName(QStringLiteral("Kitchen"));
    const QByteArray expected("\x01\x00\x00\x00"
                              "Kitchen\r\n"
                              "\x00\x00\x00\x00"
                              "\x00\x00\x00\x00"
                              "\x00\x00\x00\x00",
                              4 + 9 + 12);
    EXPECT_EQ(Snapshot(100), expected);
}

TEST_F(HouseSnapshotTest, DeviceRecordWithDefaultPictures)
{
    room->SetName(QStringLiteral("Li\r\nving"));
    TDevice *lamp = AddAt(11, 'C', 7); // LW12: dims, preset dim, remembers its level
    lamp->SetCaption(QStringLiteral("Lamp \u20ac"));
    lamp->SetOptionalFunctions(TFunctionSet{TX10Function::AllUnitsOff});
    lamp->SetDimDuration(TDimDuration::Minute1);

    SnapshotReader in(Snapshot(100));
    EXPECT_EQ(in.Int32(), 1);
    EXPECT_EQ(in.Line(), QByteArray("Living"));
    in.Int32(); // room flags
    EXPECT_EQ(in.Int32(), 0);
    EXPECT_EQ(in.Int32(), 1);
    EXPECT_EQ(in.Line(), QByteArray("Lamp \x80"));
    EXPECT_EQ(in.Line(), QByteArray("C"));
    EXPECT_EQ(in.Byte(), 7);
    EXPECT_EQ(in.Byte(), int(TDimDuration::Minute1));
    EXPECT_EQ(in.Byte(), 11);
    EXPECT_EQ(in.Int32(), SnapshotDimSlider | SnapshotPresetDim | SnapshotDimMemory | SnapshotAllUnitsOff);
    // No own On picture: an empty record; the Off picture is the type's default, fitted.
    EXPECT_TRUE(in.Picture().isNull());
    EXPECT_EQ(in.Picture().size(), QSize(100, 50));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(defaultsAsked, QList<TUnitType>{11});
}

TEST_F(HouseSnapshotTest, PictureSizesAreClampedAndProportionsKept)
{
    const struct
    {
        int Requested;
        QSize Picture;
        QSize Written;
    } cases[] = {
        {10, {100, 50}, {48, 24}},   {1000, {100, 50}, {200, 100}}, {100, {200, 100}, {100, 50}},
        {100, {50, 50}, {100, 100}}, {48, {1, 1000}, {1, 48}},      {-5, {30, 60}, {24, 48}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Requested);
        QImage picture(c.Picture, QImage::Format_RGB32);
        picture.fill(Qt::green);
        EXPECT_EQ(FitSnapshotPicture(picture, SnapshotPictureSize(c.Requested)).size(), c.Written);
    }
    EXPECT_TRUE(FitSnapshotPicture(QImage(), 100).isNull());

    // Through a whole snapshot: the device's own On picture.
    TDevice *lamp = AddAt(1, 'A', 1);
    lamp->OnImage.Image = QImage(100, 50, QImage::Format_RGB32);
    lamp->OnImage.Image.fill(Qt::red);
    for (const auto &[requested, size] : {std::pair{10, QSize(48, 24)}, std::pair{1000, QSize(200, 100)}}) {
        SnapshotReader in(Snapshot(requested));
        in.Int32();
        in.Line();
        in.Int32();
        in.Int32();
        in.Int32();
        in.Line();
        in.Line();
        in.Byte();
        in.Byte();
        in.Byte();
        in.Int32();
        const QImage on = in.Picture();
        EXPECT_EQ(on.size(), size);
        EXPECT_EQ(on.pixelColor(on.width() / 2, on.height() / 2), QColor(Qt::red));
        in.Picture();
        EXPECT_TRUE(in.AtEnd());
    }
}

TEST_F(HouseSnapshotTest, EmptyPicturesAreWrittenAsLengthZero)
{
    defaultPicture = QImage();
    AddAt(1, 'A', 1);
    SnapshotReader in(Snapshot(100));
    for (int i = 0; i < 5; ++i)
        in.Int32();
    in.Line();
    in.Line();
    in.Byte();
    in.Byte();
    in.Byte();
    in.Int32();
    EXPECT_EQ(in.Int32(), 0);
    EXPECT_EQ(in.Int32(), 0);
    EXPECT_TRUE(in.AtEnd());
}

TEST_F(HouseSnapshotTest, TypeFlags)
{
    const struct
    {
        TUnitType Type;
        int Flags;
    } cases[] = {
        {52, SnapshotPulse},      // UM506 pulse: a click sends On
        {50, SnapshotRFOnly},     // radio only
        {1, SnapshotAllUnitsOff}, // AM12 appliance module
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Type));
        house.ClearRooms();
        room = house.AddRoom();
        AddAt(c.Type, 'A', 1);
        SnapshotReader in(Snapshot(100));
        for (int i = 0; i < 5; ++i)
            in.Int32();
        in.Line();
        in.Line();
        in.Byte();
        in.Byte();
        EXPECT_EQ(in.Byte(), c.Type);
        EXPECT_EQ(in.Int32() & (SnapshotPulse | SnapshotRFOnly | SnapshotAllUnitsOff | SnapshotDimSlider),
                  c.Flags);
    }
}

} // namespace
} // namespace lumidor
