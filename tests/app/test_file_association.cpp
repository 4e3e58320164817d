// lumidor-test: gui
#include "app/file_association.h"
#include "comm/exception.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/ui/message_dlg.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace lumidor {
namespace {

namespace K = keys::Desktop;

// Checks the start-up question that offers to win back the x10 file type when another program has
// taken it. Two things decide: the stored wish to be registered, and what the desktop integration
// finds in the temporary XDG folders. Tests set both, queue the answers to the message boxes, call
// CheckFileType() and then look at the boxes shown, the registration and the wish. Answers must be
// queued before the call, since the boxes are answered while it runs.
const QString Program = QStringLiteral("/opt/lumidor/bin/lumidor");
const QString RepairQuestion =
    QStringLiteral("x10 filetype is not associated anymore to this program. Do you want to repair this?");

class FileAssociationTest : public ::testing::Test
{
protected:
    // The desktop object takes its folders from xdg, so xdg has to stay declared before it.
    FileAssociationTest() : desktop(xdg.dataHome(), xdg.configHome())
    {
        // Replaces the external desktop tools with a function that does nothing, so no test starts
        // a process.
        desktop.SetToolRunner([](const QString &, const QStringList &) {});
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        MessageDlgHook::Reset();
    }
    ~FileAssociationTest() override
    {
        MessageDlgHook::Reset();
        FreeSettings();
    }
    // The association as another program left it.
    void RegisterOtherProgram()
    {
        // A fatal assertion in a helper leaves only the helper; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(desktop.RegisterFileType(DocumentExtension, "/usr/bin/other", nullptr));
    }
    // A key that was never written reads as false, meaning not wanted.
    static bool WantedSetting() { return Settings().ReadBool(K::Section, K::FileTypeRegistered.Key, false); }

    test::TempXdg xdg;
    TXdgDesktopIntegration desktop;
};

TEST_F(FileAssociationTest, LostAssociationIsRepairedOnYes)
{
    Settings().Write(K::FileTypeRegistered, true);
    RegisterOtherProgram();
    MessageDlgHook::SetNextAnswer(mrYes);

    CheckFileType(desktop, Program);

    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Text, RepairQuestion);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Buttons, mbYesNo);
    EXPECT_TRUE(desktop.IsFileTypeRegistered(DocumentExtension, Program));
    EXPECT_TRUE(WantedSetting());
}

TEST_F(FileAssociationTest, RefusedRepairForgetsTheWishAndLeavesTheFiles)
{
    Settings().Write(K::FileTypeRegistered, true);
    RegisterOtherProgram();
    MessageDlgHook::SetNextAnswer(mrNo);

    CheckFileType(desktop, Program);

    EXPECT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_FALSE(WantedSetting());
    EXPECT_TRUE(desktop.IsFileTypeRegistered(DocumentExtension, "/usr/bin/other"));
}

TEST_F(FileAssociationTest, NoQuestionWhenNotWantedOrStillInPlace)
{
    RegisterOtherProgram();
    // The wish has not been written yet, so the other program's registration raises no question.
    CheckFileType(desktop, Program); // not wanted
    Settings().Write(K::FileTypeRegistered, true);
    ASSERT_TRUE(desktop.RegisterFileType(DocumentExtension, Program, nullptr));
    CheckFileType(desktop, Program); // in place
    EXPECT_TRUE(MessageDlgHook::Requests().isEmpty());
    EXPECT_TRUE(WantedSetting());
}

TEST_F(FileAssociationTest, RepairThatCannotBeWrittenIsShownAndStartUpGoesOn)
{
    Settings().Write(K::FileTypeRegistered, true);
    // A file where the applications folder belongs.
    QDir().mkpath(xdg.dataHome());
    // With a plain file under this name the folder cannot be created, so registering must fail.
    // The data folder is made first because opening a file does not create its parents.
    QFile blocker(xdg.dataHome() + QStringLiteral("/applications"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Two boxes are expected: Yes to the repair question, then OK to the error box.
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrOk);

    EXPECT_NO_THROW(CheckFileType(desktop, Program));
    // The same failure leaves RepairFileTypeDialog() as an exception, while CheckFileType() above
    // turns it into a box so that start-up continues.
    EXPECT_THROW(
        {
            MessageDlgHook::SetNextAnswer(mrYes);
            RepairFileTypeDialog(desktop, Program);
        },
        Exception);

    const auto requests = MessageDlgHook::Requests();
    // Entry 0 is the question and entry 1 the error. At least two, because the second call may add
    // requests of its own.
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[1].Type, TMsgDlgType::mtError);
    EXPECT_FALSE(desktop.IsFileTypeRegistered(DocumentExtension, Program));
}

} // namespace
} // namespace lumidor
