// What the options dialog shows when it opens, and the one step of the opening that acts: the
// file association brought in line with "File type registered" before the values are read.
#include "program/options/options_opening.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/desktop_integration.h"
#include "program/options/file_type.h"
#include "program/options/options_fakes.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace K = keys;

// The program the association should point to; the desktop test below sets it against another
// path.
const QString Program = QStringLiteral("/opt/lumidor/lumidor");

// Each test gets empty settings in its own temporary directories. These are built before the
// settings are installed and outlive them.
class OptionsOpening : public ::testing::Test
{
protected:
    OptionsOpening() { InstallSettings(std::make_unique<TThreadRegistryIniFile>()); }
    ~OptionsOpening() override { FreeSettings(); }

    static QByteArray IniText()
    {
        QFile file(Settings().FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::TempXdg xdg;
};

// Walks through three openings on one fake desktop: wanted but lost, wanted and in place, and no
// longer wanted.
TEST_F(OptionsOpening, TheFileAssociationIsRepairedOrRemovedWhenTheDialogOpens)
{
    test::TRecordingProgram desktop;
    TOptionsOpening opening;
    opening.Desktop = &desktop;
    int asked = 0;
    // Stands for the question to the user and always answers no, so a lost association stays lost
    // and the dialog shows the box unticked.
    const auto repair = [&] {
        ++asked;
        return false;
    };
    // The dialog's opening: the step that acts, then the reading.
    const auto open = [&] {
        MatchFileTypeToSetting(Settings(), desktop, opening.ProgramPath, repair);
        return ReadOptionsEdit(Settings(), opening);
    };
    Settings().Write(K::Desktop::FileTypeRegistered, true);
    EXPECT_FALSE(open().Values.FileTypeRegistered);
    EXPECT_EQ(asked, 1);
    // With the association in place there is nothing to ask, so the count stays at 1.
    desktop.Registered = true;
    EXPECT_TRUE(open().Values.FileTypeRegistered);
    EXPECT_EQ(asked, 1);
    Settings().Write(K::Desktop::FileTypeRegistered, false);
    EXPECT_FALSE(open().Values.FileTypeRegistered);
    // An unwanted association is removed. This is the only call recorded over all three openings,
    // so the refused repair registered nothing.
    EXPECT_EQ(desktop.Calls, QStringList{"UnregisterFileType x10"});
}

// The box is shown ticked only if the association is both wanted and in place. A mismatch is shown
// but not mended, since mending belongs to MatchFileTypeToSetting.
TEST_F(OptionsOpening, ReadingChangesNothing)
{
    struct Case
    {
        const char *name;
        bool wanted;
        bool registered;
        bool shown;
    } const cases[] = {
        {"not wanted, still associated", false, true, false},
        {"wanted, association lost", true, false, false},
        {"wanted and in place", true, true, true},
        {"neither", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so no call or state is left over from the one before.
        test::TRecordingProgram program;
        program.Registered = c.registered;
        program.Session = true;
        program.Monitored = 'G';
        program.StripHouse = 'K';
        program.StripUnit = 9;
        Settings().Write(K::Desktop::FileTypeRegistered, c.wanted);
        // Taken after the setting of this case is written, so a difference at the end can only
        // come from the reading.
        const QByteArray before = IniText();
        TOptionsOpening opening;
        opening.Desktop = &program;
        opening.ProgramPath = Program;
        // The same fake plays the desktop and the controller; a call made to either of them would
        // end up in the one list checked below.
        opening.Controller = &program;
        opening.SpeechRecognition = true;

        const TOptionsEdit edit = ReadOptionsEdit(Settings(), opening);

        EXPECT_EQ(edit.Values.FileTypeRegistered, c.shown);
        // The session start, the monitored house and the power strip come from the fake, not from
        // the settings, where this test writes only the file type switch.
        EXPECT_TRUE(edit.StartWithSession);
        EXPECT_EQ(edit.MonitoredHouse, 'G');
        EXPECT_EQ(edit.PowerStripHouse, 'K');
        EXPECT_EQ(edit.PowerStripUnit, 9);
        EXPECT_TRUE(edit.Values.SpeechRecognition);
        EXPECT_TRUE(program.Calls.isEmpty()) << program.Calls.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(IniText(), before);
    }
}

// Uses the real desktop integration on the temporary directories, so the outcome is read back from
// the association itself and not from recorded calls.
TEST_F(OptionsOpening, TheAssociationFollowsTheSettingOnTheDesktop)
{
    TXdgDesktopIntegration desktop(xdg.dataHome(), xdg.configHome());
    // The outside tools are replaced by a function that does nothing, so the test does not depend
    // on what is installed.
    desktop.SetToolRunner([](const QString &, const QStringList &) {});
    const QString other = QStringLiteral("/usr/bin/other");
    struct Case
    {
        const char *name;
        bool wanted;
        QString associatedWith; // empty: no association
        int questions;
        QString afterwards;
    } const cases[] = {
        {"wanted, another program's: the repair is offered", true, other, 1, other},
        {"wanted and this program's: nothing to do", true, Program, 0, Program},
        {"not wanted, this program's: removed", false, Program, 0, QString()},
        {"not wanted, another program's: left alone", false, other, 0, other},
        {"not wanted, none: nothing to do", false, QString(), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one desktop, so the association left by the previous case is removed
        // first.
        desktop.UnregisterFileType(DocumentExtension);
        if (!c.associatedWith.isEmpty()) {
            ASSERT_TRUE(desktop.RegisterFileType(DocumentExtension, c.associatedWith, nullptr));
        }
        Settings().Write(K::Desktop::FileTypeRegistered, c.wanted);
        int questions = 0;

        // The repair is refused again, so in the first case the other program keeps the
        // association.
        MatchFileTypeToSetting(Settings(), desktop, Program, [&] {
            ++questions;
            return false;
        });

        EXPECT_EQ(questions, c.questions);
        // Asked after the match: the association counts as lost only while it is wanted and does
        // not point to this program, as after the refused repair.
        EXPECT_EQ(FileTypeLost(Settings(), desktop, Program), c.wanted && c.associatedWith != Program);
        // Both paths are checked, so a case that expects no association fails if either program
        // still has one.
        for (const QString &path : {Program, other}) {
            EXPECT_EQ(desktop.IsFileTypeRegistered(DocumentExtension, path), path == c.afterwards)
                << path.toStdString();
        }
    }
}

} // namespace
} // namespace lumidor
