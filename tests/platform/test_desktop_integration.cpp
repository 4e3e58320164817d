/*
 * Checks that a program can be registered as the opener of a file extension and as a session
 * autostart entry, by writing real files below temporary XDG folders and reading them back. The
 * fixture points the integration object at those folders and swaps its tool runner for one that
 * only records command lines, so the database tools are not run. The association cases share one
 * path: register, change a file or the path asked about, then ask again. Their edits look for the
 * exact text that registering wrote.
 */
#include "platform/desktop_integration.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

namespace lumidor {
namespace {

const QString Program = QStringLiteral("/opt/lumidor/bin/lumidor");

// A file that cannot be opened is reported and gives an empty text. EXPECT is used because a fatal
// ASSERT cannot stand in a function that returns a value.
QString Read(const QString &fileName)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Creates missing parent folders and replaces earlier content, so tests can place files in folders
// that nothing has made yet.
void Write(const QString &fileName, const QString &text)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Replaces a text of a written file.
void EditFile(const QString &fileName, const QString &from, const QString &to)
{
    QString text = Read(fileName);
    // Without this check, a text that is no longer in the file would leave it unchanged, and a
    // case would then test nothing.
    ASSERT_TRUE(text.contains(from)) << text.toStdString();
    Write(fileName, text.replace(from, to));
}

class DesktopIntegrationTest : public ::testing::Test
{
protected:
    DesktopIntegrationTest() : desktop(xdg.dataHome(), xdg.configHome())
    {
        desktop.SetToolRunner([this](const QString &program, const QStringList &arguments) {
            tools.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        });
    }

    // Must stay declared before desktop: members are initialised in order of declaration, and
    // desktop is built from these folders.
    test::TempXdg xdg;
    TXdgDesktopIntegration desktop;
    QStringList tools;
};

TEST_F(DesktopIntegrationTest, RegisteringWritesThePackageAndTheEntryAndUpdatesTheDatabases)
{
    QString error;
    ASSERT_TRUE(desktop.RegisterFileType(QStringLiteral("x10"), Program, &error)) << error.toStdString();

    EXPECT_EQ(desktop.MimePackageFile(QStringLiteral("x10")),
              xdg.dataHome() + "/mime/packages/lumidor-x10.xml");
    const QString package = Read(desktop.MimePackageFile(QStringLiteral("x10")));
    EXPECT_TRUE(package.contains(QStringLiteral("type=\"application/x-x10file\""))) << package.toStdString();
    EXPECT_TRUE(package.contains(QStringLiteral("pattern=\"*.x10\""))) << package.toStdString();

    const QString entry = Read(desktop.DesktopEntryFile(QStringLiteral("x10")));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The line breaks around the text make it match a whole line and not a part of one. The quotes
    // enclose only the path; %f stays outside them as the field code for the opened file.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/lumidor/bin/lumidor\" %f\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/x-x10file;\n")));

    EXPECT_TRUE(desktop.IsFileTypeRegistered(QStringLiteral("x10"), Program));
    // Compares order as well as content: the MIME database first, then the desktop database, each
    // with its own folder.
    EXPECT_EQ(tools,
              QStringList({QStringLiteral("update-mime-database ") + xdg.dataHome() + "/mime",
                           QStringLiteral("update-desktop-database ") + xdg.dataHome() + "/applications"}));
}

// Each case changes one part of a registered association; the check must see it.
struct AssociationCase
{
    const char *name;
    std::function<void(const TXdgDesktopIntegration &)> change;
    // The path the check asks about. Where it differs from Program, the files stay as registered
    // and only the question changes.
    QString checkedPath;
    bool registered;
};

class AssociationCheckTest : public DesktopIntegrationTest,
                             public ::testing::WithParamInterface<AssociationCase>
{
};

TEST_P(AssociationCheckTest, CheckSeesTheChange)
{
    ASSERT_TRUE(desktop.RegisterFileType(QStringLiteral("x10"), Program, nullptr));
    GetParam().change(desktop);
    EXPECT_EQ(desktop.IsFileTypeRegistered(QStringLiteral("x10"), GetParam().checkedPath),
              GetParam().registered);
}

QString EntryOf(const TXdgDesktopIntegration &d)
{
    return d.DesktopEntryFile(QStringLiteral("x10"));
}
QString PackageOf(const TXdgDesktopIntegration &d)
{
    return d.MimePackageFile(QStringLiteral("x10"));
}
// Has to equal the Exec text that registering writes, since EditFile fails when it cannot find it.
const QString QuotedExec = QStringLiteral("Exec=\"/opt/lumidor/bin/lumidor\" %f");

// The last argument makes the case names part of the test names, so they must be unique and hold
// only characters that GoogleTest accepts there, without blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssociationCheckTest,
    ::testing::Values(
        AssociationCase{"Unchanged", [](const auto &) {}, Program, true},
        AssociationCase{"PathWithoutQuotes",
                        [](const auto &d) {
                            // Quotes are optional for a path without special characters. The entry
                            // still names the same program, so it must still count as registered.
                            EditFile(EntryOf(d), QuotedExec,
                                     QStringLiteral("Exec=/opt/lumidor/bin/lumidor %f"));
                        },
                        Program, true},
        AssociationCase{"AnotherProgram",
                        [](const auto &d) {
                            EditFile(EntryOf(d), QuotedExec, QStringLiteral("Exec=\"/usr/bin/other\" %f"));
                        },
                        Program, false},
        AssociationCase{"ProgramMoved", [](const auto &) {}, QStringLiteral("/home/user/lumidor/lumidor"),
                        false},
        AssociationCase{"LetterCaseDiffers", [](const auto &) {}, QStringLiteral("/opt/Lumidor/bin/lumidor"),
                        false},
        AssociationCase{"EntryMissing", [](const auto &d) { QFile::remove(EntryOf(d)); }, Program, false},
        AssociationCase{"PackageMissing", [](const auto &d) { QFile::remove(PackageOf(d)); }, Program, false},
        AssociationCase{
            "GlobChanged",
            [](const auto &d) { EditFile(PackageOf(d), QStringLiteral("*.x10"), QStringLiteral("*.x11")); },
            Program, false},
        AssociationCase{"TypeNotOpened",
                        [](const auto &d) {
                            EditFile(EntryOf(d), QStringLiteral("MimeType=application/x-x10file;"),
                                     QStringLiteral("MimeType=text/plain;"));
                        },
                        Program, false},
        AssociationCase{"IconChanged",
                        [](const auto &d) {
                            // The type, pattern and program still fit here; a different icon alone
                            // is enough for the check to fail.
                            EditFile(EntryOf(d), QStringLiteral("Icon=lumidor"),
                                     QStringLiteral("Icon=other"));
                        },
                        Program, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DesktopIntegrationTest, PathsWithSpecialCharactersStayOneArgument)
{
    // Blanks, quotes, dollar signs, backslashes and percent signs must neither split the argument
    // nor turn into field codes or shell expansions.
    const QString path = QStringLiteral("/opt/my $HOME \"dir\"\\ 100%/lumidor");
    ASSERT_TRUE(desktop.RegisterFileType(QStringLiteral("x10"), path, nullptr));
    const QString entry = Read(desktop.DesktopEntryFile(QStringLiteral("x10")));
    // Two layers of escaping add up. Quoting puts a backslash before a dollar sign, quote or
    // backslash, and the string value then doubles each backslash: in the file $ becomes \\$, a
    // quote becomes \\" and one backslash becomes four. The percent sign is doubled so that it is
    // not read as a field code.
    EXPECT_TRUE(entry.contains(
        QStringLiteral("\nExec=\"/opt/my \\\\$HOME \\\\\"dir\\\\\"\\\\\\\\ 100%%/lumidor\" %f\n")))
        << entry.toStdString();
    EXPECT_TRUE(desktop.IsFileTypeRegistered(QStringLiteral("x10"), path));
    // The beginning of the registered path is not enough; the whole unescaped path has to match.
    EXPECT_FALSE(desktop.IsFileTypeRegistered(QStringLiteral("x10"), QStringLiteral("/opt/my $HOME")));
}

TEST_F(DesktopIntegrationTest, UnregisteringRemovesWhatRegisteringWrote)
{
    ASSERT_TRUE(desktop.RegisterFileType(QStringLiteral("x10"), Program, nullptr));
    const QString unrelated = xdg.dataHome() + QStringLiteral("/applications/other.desktop");
    Write(unrelated, QStringLiteral("[Desktop Entry]\nType=Application\n"));
    // Drops the two calls made by registering, so the count at the end covers unregistering alone.
    tools.clear();

    desktop.UnregisterFileType(QStringLiteral("x10"));

    EXPECT_FALSE(QFileInfo::exists(desktop.MimePackageFile(QStringLiteral("x10"))));
    EXPECT_FALSE(QFileInfo::exists(desktop.DesktopEntryFile(QStringLiteral("x10"))));
    EXPECT_TRUE(QFileInfo::exists(unrelated));
    EXPECT_FALSE(desktop.IsFileTypeRegistered(QStringLiteral("x10"), Program));
    EXPECT_EQ(tools.size(), 2);
}

TEST_F(DesktopIntegrationTest, RegisteringReportsAFolderThatCannotBeWritten)
{
    // A file where the applications folder belongs.
    Write(xdg.dataHome() + QStringLiteral("/applications"), QStringLiteral("x"));
    QString error;
    // The plain file takes the name the folder needs, so the entry cannot be written. Registering
    // must then return false, fill in the error and run no tool.
    EXPECT_FALSE(desktop.RegisterFileType(QStringLiteral("x10"), Program, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(desktop.IsFileTypeRegistered(QStringLiteral("x10"), Program));
    EXPECT_TRUE(tools.isEmpty());
}

TEST_F(DesktopIntegrationTest, DefaultFoldersAreTheXdgOnes)
{
    // The default constructor takes its folders from the environment, which TempXdg has pointed at
    // the temporary ones.
    TXdgDesktopIntegration fromEnvironment;
    EXPECT_EQ(fromEnvironment.AutostartFile(),
              xdg.configHome() + QStringLiteral("/autostart/Lumidor.desktop"));
    EXPECT_EQ(fromEnvironment.DesktopEntryFile(QStringLiteral("x10")),
              xdg.dataHome() + QStringLiteral("/applications/lumidor-x10file.desktop"));
}

TEST_F(DesktopIntegrationTest, StartWithSessionTickAndUntick)
{
    EXPECT_FALSE(desktop.StartsWithSession(Program));

    ASSERT_TRUE(desktop.SetStartWithSession(true, Program));
    // Unlike the file type entry, this Exec line has no %f, because a session start passes no
    // file.
    EXPECT_TRUE(
        Read(desktop.AutostartFile()).contains(QStringLiteral("\nExec=\"/opt/lumidor/bin/lumidor\"\n")));
    EXPECT_TRUE(desktop.StartsWithSession(Program));
    // The program moved: the entry no longer names it.
    EXPECT_FALSE(desktop.StartsWithSession(QStringLiteral("/home/user/lumidor")));

    ASSERT_TRUE(desktop.SetStartWithSession(false, Program));
    EXPECT_FALSE(QFileInfo::exists(desktop.AutostartFile()));
    EXPECT_FALSE(desktop.StartsWithSession(Program));
    // Unticking again is no failure.
    EXPECT_TRUE(desktop.SetStartWithSession(false, Program));
}

TEST_F(DesktopIntegrationTest, StartWithSessionReadsEntriesWrittenByHand)
{
    struct Case
    {
        const char *entry;
        bool starts;
    };
    // An unquoted path counts, but Hidden=true switches the entry off, an extra argument makes it
    // a different command, and an Exec line outside the [Desktop Entry] group is ignored. An empty
    // file starts nothing.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/opt/lumidor/bin/lumidor\n", true},
        {"[Desktop Entry]\nExec=\"/opt/lumidor/bin/lumidor\"\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=\"/opt/lumidor/bin/lumidor\" --other\n", false},
        {"[Other Group]\nExec=\"/opt/lumidor/bin/lumidor\"\n", false},
        {"", false},
    };
    for (const Case &c : cases) {
        Write(desktop.AutostartFile(), QString::fromUtf8(c.entry));
        EXPECT_EQ(desktop.StartsWithSession(Program), c.starts) << c.entry;
    }
}

} // namespace
} // namespace lumidor
