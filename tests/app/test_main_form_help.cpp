// lumidor-test: gui
// The Help menu's ways out of the program: Log... shows the data folder in the file manager, and
// the web control, home page and community entries open their pages in the browser, all through
// xdg-open (a stand-in script on the PATH here); when nothing opens them, a box says where the
// folder is or which address to open by hand. The home page and community entries are offered
// only when the build names their addresses, the change request only when it names a support
// address; it goes to the mail program (a stand-in xdg-email), else to a "mailto:" link, else a
// box gives the address.

#include "main_form_fixture.h"

#include "app/crash/crash_handler.h"
#include "app/window/help_links.h"
#include "app/window/main_actions.h"
#include "comm/settings_keys.h"
#include "program/wake_on_lan.h"
#include "program/web/web_server.h"
#include "support/fake_xdg_email.h"
#include "support/wait_until.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

namespace lumidor::test {
namespace {

// The desktops a folder or a page is opened on.
struct XdgOpenCase
{
    const char *name;
    std::optional<int> exitCode; // none: no xdg-open on the PATH
    bool box;                    // nothing opened it: a box says where to go
};
const XdgOpenCase XdgOpenCases[] = {
    {"xdg-open opens it", 0, false},
    {"xdg-open finds nothing that opens it", 3, true},
    {"no xdg-open", std::nullopt, true},
};

class MainFormHelp : public MainFormTest
{
protected:
    MainFormHelp() : m_path(qgetenv("PATH")) { qputenv("PATH", bin.path().toLocal8Bit()); }
    ~MainFormHelp() override
    {
        form.reset();
        qputenv("PATH", m_path);
    }

    // `recordUrls`: web addresses are recorded in `opened` instead of going to xdg-open. The web
    // control runs on a free loopback port when its setting is on.
    TMainForm &OpenWithPages(TProgramPages pages, bool recordUrls = true)
    {
        TRunningProgramOptions options;
        options.Connect = false;
        options.Program.Pages = std::move(pages);
        options.Program.ConfigureWebServer = [](TWebServerOptions &web) {
            web.Port = 0;
            web.LoopbackOnly = true;
        };
        if (recordUrls)
            options.OpenUrl = [this](const QUrl &url) { opened.append(url); };
        form = std::make_unique<TRunningProgram>(std::move(options));
        return *form;
    }
    // Every box is answered and remembered in `boxes`.
    void RecordBoxes()
    {
        boxes.clear();
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            boxes.append(request);
            return int(mrOk);
        });
    }

    // An xdg-open on the PATH that writes the folder it was given to `Record()` and ends with
    // `exitCode`.
    void InstallXdgOpen(int exitCode)
    {
        QFile script(bin.path() + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written aside and renamed, so the record is whole the moment it exists (with a PATH of
        // its own: the test's holds nothing but the stand-ins).
        const QByteArray record = Record().toLocal8Bit();
        script.write("#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s' \"$1\" > '" + record + ".part' && mv '" + record + ".part' '" +
                     record + "'\nexit " + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // xdg-open as the case has it: none, or one that ends with `exitCode`; nothing recorded yet.
    void UseXdgOpen(std::optional<int> exitCode)
    {
        QFile::remove(bin.path() + QStringLiteral("/xdg-open"));
        QFile::remove(Record());
        if (exitCode)
            InstallXdgOpen(*exitCode);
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
    QList<TMessageDlgRequest> boxes;

private:
    QByteArray m_path;
};

TEST_F(MainFormHelp, LogShowsTheDataFolderOrSaysWhereItIs)
{
    QDir().mkpath(TMainForm::DataFolder());
    for (const XdgOpenCase &c : XdgOpenCases) {
        SCOPED_TRACE(c.name);
        UseXdgOpen(c.exitCode);
        RecordBoxes();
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
    TMainForm &w = OpenWithPages({home, {}, {}});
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

// The web control page (and the program's home page) open in the browser; when none opens them,
// a box gives the address to open by hand.
TEST_F(MainFormHelp, APageNoBrowserOpensIsGivenInABoxToOpenByHand)
{
    Settings().Write(keys::WebServer::Enabled, true);
    const QUrl home(QStringLiteral("https://home.lumidor.test/"));
    const QUrl webControl(WebControlUrlFromSettings(false));
    const std::pair<TActionId, QUrl> entries[] = {{TActionId::WebControl, webControl},
                                                  {TActionId::HomePage, home}};
    for (const XdgOpenCase &c : XdgOpenCases) {
        for (const auto &[entry, address] : entries) {
            SCOPED_TRACE(c.name +
                         std::string(entry == TActionId::WebControl ? ": web control" : ": home page"));
            UseXdgOpen(c.exitCode);
            RecordBoxes();
            TMainForm &w = OpenWithPages({home, {}, {}}, false);
            ASSERT_NE(w.Core().WebServer(), nullptr);
            w.UpdateActions();
            ASSERT_TRUE(w.Action(entry)->isEnabled());
            w.Action(entry)->trigger();
            if (c.exitCode) {
                ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Record()); }));
                ASSERT_TRUE(WaitUntil([&] { return OpenersEnded(w); }));
                EXPECT_EQ(FileBytes(Record()), address.toEncoded());
            }
            if (c.box) {
                ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }));
                EXPECT_EQ(boxes[0].Text, PageNotOpenedText(address));
                EXPECT_TRUE(boxes[0].Text.endsWith(address.toString())) << boxes[0].Text.toStdString();
                EXPECT_EQ(boxes[0].Type, TMsgDlgType::mtInformation);
            }
            Settle();
            EXPECT_EQ(boxes.size(), c.box ? 1 : 0);
            form.reset();
        }
    }
}

// The change request is offered only with a support address. It goes to the mail program; when
// none takes it, to a "mailto:" link; when nothing opens that either, a box gives the address.
TEST_F(MainFormHelp, TheChangeRequestGoesToTheSupportAddressOrABoxSaysWhereToSendIt)
{
    TMainForm &none = OpenWithPages({});
    EXPECT_FALSE(none.Action(TActionId::ChangeRequest)->isVisible());
    form.reset();

    const QString support = QStringLiteral("support@lumidor.test");
    const QUrl mailto = MailtoUrl(support, TCrashHandler::ChangeRequestSubject);
    const struct
    {
        const char *name;
        std::optional<int> mailer; // xdg-email's exit code (none: not on the PATH)
        std::optional<int> opener; // xdg-open's, likewise
        bool linkOpened;           // xdg-open was given the mailto: link
        bool box;
    } cases[] = {
        {"the mail program takes it", 0, 0, false, false},
        {"no mail program, a mail link opens", 3, 0, true, false},
        {"no mail program, no mail link opens", 3, 3, true, true},
        {"neither xdg-email nor xdg-open", std::nullopt, std::nullopt, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseXdgOpen(c.opener);
        std::optional<FakeXdgEmail> mailer;
        if (c.mailer)
            mailer.emplace(*c.mailer);
        RecordBoxes();
        TMainForm &w = OpenWithPages({{}, {}, support});
        QAction *request = w.Action(TActionId::ChangeRequest);
        EXPECT_TRUE(request->isVisible());
        request->trigger();
        if (mailer) {
            ASSERT_FALSE(mailer->Arguments().isEmpty());
            EXPECT_EQ(mailer->Arguments().last(), support);
        }
        if (c.linkOpened) {
            ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Record()); }));
            EXPECT_EQ(FileBytes(Record()), mailto.toEncoded());
        }
        ASSERT_TRUE(WaitUntil([&] { return OpenersEnded(w); }));
        if (c.box) {
            ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }));
            EXPECT_EQ(boxes[0].Text, ChangeRequestNotSentText(support));
            EXPECT_TRUE(boxes[0].Text.endsWith(support));
        }
        Settle();
        EXPECT_EQ(boxes.size(), c.box ? 1 : 0);
        EXPECT_EQ(QFile::exists(Record()), c.linkOpened);
        form.reset();
    }
}

} // namespace
} // namespace lumidor::test
