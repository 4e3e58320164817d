// Device pictures: scaling, storing a chosen picture, the confinement of picture names, loading
// from a document and from a server.

#include "house/pictures.h"
#include "house_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace lumidor::test {
namespace {

QString Save(const QString &path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST(Pictures, ScaledSoThatTheLargerSideIs200)
{
    struct Case
    {
        QSize in, out;
    } cases[] = {
        {{100, 50}, {200, 100}}, {{400, 800}, {100, 200}}, {{200, 200}, {200, 200}},
        {{3, 1000}, {1, 200}},   {{300, 199}, {200, 132}},
    };
    for (const Case &c : cases) {
        QImage in(c.in, QImage::Format_RGB32);
        in.fill(Qt::white);
        EXPECT_EQ(ScalePicture(in).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
    EXPECT_TRUE(ScalePicture(QImage()).isNull());
}

TEST(Pictures, DocumentNamesFollowTheAddress)
{
    EXPECT_EQ(PictureDocumentName('A', 1, TPictureKind::On), QStringLiteral("Images\\A1_On.bmp"));
    EXPECT_EQ(PictureDocumentName('P', 16, TPictureKind::Off), QStringLiteral("Images\\P16_Off.bmp"));
    EXPECT_EQ(PictureDocumentName('C', 4, TPictureKind::Single), QStringLiteral("Images\\C4.bmp"));
}

class PictureFiles : public ::testing::Test
{
protected:
    PictureFiles()
    {
        QDir(data.path()).mkpath(QStringLiteral("Images"));
        Save(data.filePath(QStringLiteral("Images/A1_On.bmp")), 4, 4);
        Save(outside.filePath(QStringLiteral("secret.bmp")), 4, 4);
        QFile::link(outside.filePath(QStringLiteral("secret.bmp")),
                    data.filePath(QStringLiteral("Images/link.bmp")));
        QFile::link(outside.path(), data.filePath(QStringLiteral("Images/dir")));
    }
    QTemporaryDir data, outside;
};

TEST_F(PictureFiles, NamesAreConfinedToTheDataFolder)
{
    const QString absolute = outside.filePath(QStringLiteral("secret.bmp"));
    struct Case
    {
        QString name;
        bool accepted;
    } cases[] = {
        {QStringLiteral("Images\\A1_On.bmp"), true},
        {QStringLiteral("Images/A1_On.bmp"), true},
        {QStringLiteral("Images\\new.bmp"), true}, // not there yet: still inside
        {QStringLiteral("..\\secret.bmp"), false},
        {QStringLiteral("Images\\..\\..\\secret.bmp"), false},
        {QStringLiteral("Images/link.bmp"), false},
        {QStringLiteral("Images/dir/secret.bmp"), false},
        {QString(), false},
        {absolute, true},
        {outside.filePath(QStringLiteral("missing.bmp")), false},
        {outside.path(), false},
        {QStringLiteral("/dev/null"), false},
        {QStringLiteral("//server/share/a.bmp"), false},
    };
    for (const Case &c : cases) {
        const std::optional<QString> path = ResolvePictureName(c.name, data.path());
        EXPECT_EQ(path.has_value(), c.accepted) << c.name.toStdString();
        if (path && !QDir::isAbsolutePath(QString(c.name).replace(QLatin1Char('\\'), QLatin1Char('/')))) {
            EXPECT_TRUE(path->startsWith(data.path() + QLatin1Char('/'))) << path->toStdString();
        }
    }
}

TEST_F(PictureFiles, RenameAndCopyRefuseToLeaveTheFolderOrOverwrite)
{
    EXPECT_EQ(
        RenamePictureFile(QStringLiteral("Images\\A1_On.bmp"), QStringLiteral("..\\x.bmp"), data.path()),
        TPictureFileResult::Refused);
    EXPECT_EQ(RenamePictureFile(QStringLiteral("Images\\B1_On.bmp"), QStringLiteral("Images\\C1_On.bmp"),
                                data.path()),
              TPictureFileResult::SourceMissing);
    Save(data.filePath(QStringLiteral("Images/B1_On.bmp")), 8, 8);
    EXPECT_EQ(RenamePictureFile(QStringLiteral("Images\\A1_On.bmp"), QStringLiteral("Images\\B1_On.bmp"),
                                data.path()),
              TPictureFileResult::TargetExists);
    EXPECT_EQ(QImage(data.filePath(QStringLiteral("Images/B1_On.bmp"))).width(), 8);
    EXPECT_EQ(CopyPictureFile(QStringLiteral("Images\\A1_On.bmp"), QStringLiteral("Images\\B1_On.bmp"),
                              data.path()),
              TPictureFileResult::TargetExists);
    EXPECT_EQ(CopyPictureFile(QStringLiteral("Images\\A1_On.bmp"), QStringLiteral("Images\\D1_On.bmp"),
                              data.path()),
              TPictureFileResult::Done);
    EXPECT_EQ(CopyPictureFile(QStringLiteral("Images\\..\\..\\x"), QStringLiteral("Images\\E1_On.bmp"),
                              data.path()),
              TPictureFileResult::SourceMissing);
}

using PictureDevice = HouseFixture;

TEST_F(PictureDevice, ChosenPictureIsStoredScaledUnderTheAddress)
{
    QTemporaryDir source;
    TDevice *lamp = Add(7);
    lamp->SelectPicture(TPictureKind::On, Save(source.filePath(QStringLiteral("wide.png")), 100, 50));
    EXPECT_EQ(lamp->OnImage.FileName, QStringLiteral("Images\\A1_On.bmp"));
    const QImage stored(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), "BMP");
    EXPECT_EQ(stored.size(), QSize(200, 100));
    EXPECT_EQ(lamp->OnImage.Image.size(), QSize(200, 100));
    lamp->SelectPicture(TPictureKind::Off, Save(source.filePath(QStringLiteral("tall.png")), 400, 800));
    EXPECT_EQ(QImage(dataDir.filePath(QStringLiteral("Images/A1_Off.bmp"))).size(), QSize(100, 200));
    EXPECT_EQ(lamp->ShownPicture(), TShownPicture::Off); // shown off
    EXPECT_TRUE(shell.Messages.isEmpty());
}

TEST_F(PictureDevice, ChoosingReportsEachFailure)
{
    QTemporaryDir source;
    const QString good = Save(source.filePath(QStringLiteral("ok.png")), 10, 10);
    QFile junk(source.filePath(QStringLiteral("junk.bmp")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    TDevice *lamp = Add(7);

    lamp->SelectPicture(TPictureKind::On, source.filePath(QStringLiteral("missing.png")));
    EXPECT_EQ(shell.Messages.last(), QStringLiteral("E: File does not exist."));
    EXPECT_TRUE(lamp->OnImage.FileName.isEmpty());

    // The device takes the chosen file's own name, which then fails to load like any picture.
    lamp->SelectPicture(TPictureKind::On, junk.fileName());
    ASSERT_EQ(shell.Messages.size(), 3);
    EXPECT_EQ(shell.Messages[1], QStringLiteral("E: Picture could not be loaded."));
    EXPECT_TRUE(shell.Messages[2].startsWith(QStringLiteral("E: Picture \"") + junk.fileName()));
    EXPECT_TRUE(lamp->OnImage.FileName.isEmpty());

    // The data folder is a file: no Images folder can be made; the chosen file is kept as it is.
    QTemporaryDir other;
    QFile blocker(other.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    house.SetDataFolder(blocker.fileName());
    lamp->SelectPicture(TPictureKind::Off, good);
    EXPECT_EQ(shell.Messages.last(), QStringLiteral("E: Cannot create Images directory."));
    EXPECT_EQ(lamp->OffImage.FileName, good);
    EXPECT_FALSE(lamp->OffImage.Image.isNull());
}

TEST_F(PictureDevice, MissingPictureFromADocumentFallsBackToTheDefault)
{
    TDevice *lamp = Add(7);
    lamp->OnImage.SetFileName(QStringLiteral("Images\\gone.bmp"));
    EXPECT_TRUE(lamp->OnImage.FileName.isEmpty());
    EXPECT_EQ(shell.ForcedModified, 1);
    ASSERT_EQ(shell.Messages.size(), 1);
    EXPECT_EQ(shell.Messages[0], QStringLiteral("E: Picture \"Images\\gone.bmp\" could not be found.\n"
                                                "Automatically replaced with default picture.\n"
                                                "You'll have to save your file manually if you want to keep "
                                                "this change."));
    // A name that leaves the data folder is never opened.
    lamp->OnImage.SetFileName(QStringLiteral("..\\..\\etc\\passwd"));
    EXPECT_TRUE(lamp->OnImage.FileName.isEmpty());
    EXPECT_EQ(lamp->ShownPicture(), TShownPicture::Default);
}

TEST_F(PictureDevice, NetworkClientNeverOpensANameItWasSent)
{
    controller.Caps = ServedCapabilities(int(TInterfaceKind::CM11A));
    controller.Caps.Remove(TInterfaceCapability::capDocumentMode);
    QDir(dataDir.path()).mkpath(QStringLiteral("Images"));
    Save(dataDir.filePath(QStringLiteral("Images/A1_On.bmp")), 4, 4);
    TDevice *lamp = Add(7);
    lamp->OnImage.SetFileName(QStringLiteral("Images\\A1_On.bmp"));
    EXPECT_TRUE(lamp->OnImage.Image.isNull());
    EXPECT_EQ(lamp->OnImage.FileName, QStringLiteral("Images\\A1_On.bmp"));
    EXPECT_TRUE(shell.Messages.isEmpty());
    QImage received(5, 5, QImage::Format_RGB32);
    received.fill(Qt::blue);
    lamp->OnImage.AssignPicture(received);
    EXPECT_EQ(lamp->ShownPicture(), TShownPicture::On);
}

} // namespace
} // namespace lumidor::test
