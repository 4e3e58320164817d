// Replacing a file as a whole: on a full disk the file stays byte for byte as it was, with
// nothing left beside it; otherwise the new content takes its place and keeps its permissions.

#include "platform/whole_file.h"

#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace lumidor {
namespace {

QByteArray Read(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WholeFile, AFullDiskLeavesTheFileAsItWasAndAnEmptyOneTakesItsPlace)
{
    struct Case
    {
        const char *name;
        bool existing;
        bool full;
        QByteArray content;
    };
    const QByteArray old = QByteArrayLiteral("the good content\n");
    const Case cases[] = {
        {"replaced", true, false, QByteArrayLiteral("new content")},
        {"created", false, false, QByteArrayLiteral("new content")},
        {"emptied", true, false, QByteArray()},
        {"full disk, existing", true, true, QByteArray(100000, 'x')},
        {"full disk, small", true, true, QByteArrayLiteral("short")},
        {"full disk, new", false, true, QByteArrayLiteral("short")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString fileName = dir.filePath(QStringLiteral("file.txt"));
        if (c.existing) {
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
            file.close();
            ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup));
        }
        QString error;
        bool written = false;
        {
            std::optional<test::TFullDisk> full;
            if (c.full)
                full.emplace();
            written = WriteWholeFile(fileName, c.content, &error);
        }
        EXPECT_EQ(written, !c.full);
        EXPECT_EQ(error.isEmpty(), !c.full) << error.toStdString();
        if (c.full) {
            EXPECT_EQ(QFile::exists(fileName), c.existing);
            EXPECT_EQ(Read(fileName), c.existing ? old : QByteArray());
        } else {
            EXPECT_EQ(Read(fileName), c.content);
        }
        if (c.existing) {
            EXPECT_EQ(QFile::permissions(fileName),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, QFile::exists(fileName) ? QStringList{QStringLiteral("file.txt")} : QStringList{});
    }
}

} // namespace
} // namespace lumidor
