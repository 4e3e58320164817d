// lumidor-test: gui
// The Help menu's ways out of the program: Log... shows the data folder in the file manager
// through xdg-open (a stand-in script on the PATH here), and says where the folder is when no
// file manager opens it; the home page and community entries are offered only when the build
// names their addresses.

#include "main_form_fixture.h"

#include "app/window/help_links.h"
#include "app/window/main_actions.h"
#include "support/wait_until.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

namespace lumidor::test {
namespace {

class MainFormHelp : public MainFormTest
{
protected:
    MainFormHelp() : m_path(qgetenv("PATH")) { qputenv("PATH", bin.path().toLocal8Bit()); }
    ~MainFormHelp() override
    {
        form.reset();
        qputenv("PATH", m_path);
    }

    TMainForm &OpenWithPages(TProgramPages pages)
    {
        TRunningProgramOptions options;
        options.Connect = false;
        options.Program.Pages = std::move(pages);
        options.OpenUrl = [this](const QUrl &url) { opened.append(url); };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }

    // An xdg-open on the PATH that writes the folder it was given to `Record()` and ends with
    // `exitCode`.
    void InstallXdgOpen(int exitCode)
    {
        QFile script(bin.path() + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + Record().toLocal8Bit() + "'\nexit " +
                     QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString Record() const { return bin.path() + QStringLiteral("/opened folder"); }
    // Every xdg-open the window started has ended and been answered.
    static bool OpenersEnded(const TMainForm &w)
    {
        const QList<QProcess *> processes = w.findChildren<QProcess *>();
        return std::all_of(processes.begin(), processes.end(),
                           [](const QProcess *p) { return p->state() == QProcess::NotRunning; });
    }

    QTemporaryDir bin;
    QList<QUrl> opened;

private:
    QByteArray m_path;
};

TEST_F(MainFormHelp, LogShowsTheDataFolderOrSaysWhereItIs)
{
    QDir().mkpath(TMainForm::DataFolder());
    const struct
    {
        const char *name;
        std::optional<int> exitCode; // none: no xdg-open on the PATH
        bool box;
    } cases[] = {
        {"a file manager opens it", 0, false},
        {"xdg-open finds nothing that opens folders", 3, true},
        {"no xdg-open", std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(bin.path() + QStringLiteral("/xdg-open"));
        QFile::remove(Record());
        if (c.exitCode)
            InstallXdgOpen(*c.exitCode);
        QList<TMessageDlgRequest> boxes;
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
            boxes.append(request);
            return int(mrOk);
        });
        TMainForm &w = OpenWithPages({});
        w.Action(TActionId::Log)->trigger();
        if (c.exitCode) {
            ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Record()); }));
            ASSERT_TRUE(WaitUntil([&] { return OpenersEnded(w); }));
            EXPECT_EQ(FileBytes(Record()), TMainForm::DataFolder().toLocal8Bit());
        }
        if (c.box) {
            ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }));
            EXPECT_EQ(boxes[0].Text, LogFolderNotOpenedText(TMainForm::DataFolder()));
            EXPECT_TRUE(boxes[0].Text.contains(QDir::toNativeSeparators(TMainForm::DataFolder())));
            EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtInformation);
        }
        Settle();
        EXPECT_EQ(boxes.size(), c.box ? 1 : 0);
        form.reset();
    }
}

TEST_F(MainFormHelp, TheProgramsPagesAreOfferedOnlyWithAnAddress)
{
    const QUrl home(QStringLiteral("https://home.lumidor.test/"));
    TMainForm &w = OpenWithPages({home, {}});
    QAction *homePage = w.Action(TActionId::HomePage);
    EXPECT_TRUE(homePage->isVisible());
    homePage->trigger();
    EXPECT_EQ(opened, QList<QUrl>{home});
    EXPECT_FALSE(w.Action(TActionId::Community)->isVisible());
    EXPECT_FALSE(w.Actions().Menu(TMenuId::Donation)->menuAction()->isVisible());
    form.reset();

    TMainForm &none = OpenWithPages({});
    EXPECT_FALSE(none.Action(TActionId::HomePage)->isVisible());
    EXPECT_FALSE(none.Action(TActionId::Community)->isVisible());
}

} // namespace
} // namespace lumidor::test
