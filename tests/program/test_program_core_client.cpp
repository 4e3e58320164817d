// lumidor-test: threaded
// The running program as a network client, without a window, driven through its core with a
// recording prompt: its controller turns active when a server in this process (on 127.0.0.1)
// takes it and inactive when that server goes; a server that refuses it brings the refusal's
// question through the prompt, and a Yes asks for what the question offers.

#include "program/program_core.h"

#include "program/fake_speech.h"
#include "program/options/options_applier.h"
#include "program/options/options_values.h"
#include "program/update_check.h"

#include "comm/log.h"
#include "comm/network_client.h"
#include "comm/network_protocol.h"
#include "comm/network_server.h"
#include "comm/passwords.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "platform/clock_change.h"
#include "platform/power_events.h"
#include "support/loopback_http_server.h"
#include "support/loopback_peer.h"
#include "support/network_rig.h"
#include "support/recording_prompt.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "support/watchdog.h"

#include <QObject>
#include <gtest/gtest.h>

#include <thread>

namespace lumidor::test {
namespace {

using namespace std::chrono_literals;

const QString NotAuthorizedText =
    QStringLiteral("Your client is not authorized by the server.\nDo you want to change your password now?");

class ProgramCoreClient : public ::testing::Test
{
protected:
    ProgramCoreClient()
    {
        xdg = std::make_unique<TempXdg>();
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        Settings().Write(keys::Interface::Kind, int(TInterfaceKind::Network));
        Settings().Write(keys::Network::IPAddress, QStringLiteral("127.0.0.1"));
    }
    ~ProgramCoreClient() override
    {
        core.reset();
        if (server)
            server->StopServer();
        FreeSettings();
        ResetLogForTests();
    }

    // A server of this process with `password`, no controller behind it.
    void StartServer(QByteArray password)
    {
        server = std::make_shared<TNetworkServer>(LoopbackServerOptions(std::move(password)));
        server->SetDocument(document);
        ASSERT_TRUE(server->StartServer());
        Settings().Write(keys::Network::ClientPort, int(server->Port()));
    }

    // The program, started and connected; it checks for updates at `updates` and pauses for
    // `refusedPause` after a refused login.
    TProgramCore &Open(QUrl updates = {}, std::chrono::milliseconds refusedPause = 50ms)
    {
        TProgramOptions options;
        options.ConfigureClient = [refusedPause](TNetworkClientOptions &client) {
            client.Timings = ShortNetworkTimings();
            client.Timings.LoginRefusedPause = refusedPause;
            client.Timings.ReopenPause = 20ms;
        };
        options.SpeechOutput = [] {
            return std::make_unique<TFakeSpeechOutput>(std::make_shared<TFakeSpeechLog>());
        };
        options.PowerEvents = [] { return std::unique_ptr<IPowerEvents>(); };
        options.KeepAwake = [] { return std::unique_ptr<IKeepAwake>(); };
        options.ClockChanges = [] { return std::unique_ptr<IClockChanges>(); };
        options.UpdateServer = std::move(updates);
        core = std::make_unique<TProgramCore>(std::move(options), prompt);
        QObject::connect(core.get(), &TProgramCore::OptionsRequested,
                         [this](TOptionsPageId page) { optionsRequested.append(page); });
        core->Start();
        core->Connect();
        return *core;
    }
    TX10_Network *Client() const { return dynamic_cast<TX10_Network *>(core->Gateway()); }

    std::unique_ptr<TempXdg> xdg;
    std::shared_ptr<TFakeNetworkDocument> document = std::make_shared<TFakeNetworkDocument>();
    std::shared_ptr<TNetworkServer> server;
    TRecordingPrompt prompt;
    QList<TOptionsPageId> optionsRequested;
    std::unique_ptr<TProgramCore> core;
};

TEST_F(ProgramCoreClient, TurnsActiveWhenItsServerTakesItAndInactiveWhenTheServerGoes)
{
    TWatchdog watchdog("client core", 60s);
    StartServer(DefaultPassword().toUtf8());
    TProgramCore &program = Open();
    ASSERT_NE(Client(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Client()->LoggedIn() && Client()->Active(); }));
    // The status follows it; the server of this process has no controller behind it.
    EXPECT_TRUE(WaitUntil([&] {
        return program.StatusBar()[StatusPanels::Connection].Text ==
               QStringLiteral("Connected but server disconnected from interface (Network)");
    })) << program.StatusBar()[StatusPanels::Connection].Text.toStdString();

    server->StopServer();
    ASSERT_TRUE(WaitUntil([&] { return !Client()->Active(); }));
    EXPECT_TRUE(WaitUntil([&] {
        return program.StatusBar()[StatusPanels::Connection].Text.startsWith(QStringLiteral("Disconnected"));
    })) << program.StatusBar()[StatusPanels::Connection].Text.toStdString();
    EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ProgramCoreClient, AWrongPasswordIsAskedAboutAndYesAsksForTheCommunicationOptions)
{
    TWatchdog watchdog("refused client core", 60s);
    StartServer(TestServerPassword);
    // Yes to the first question, No to every later one.
    prompt.Answers = {PromptYes};
    prompt.Answers.insert(prompt.Answers.end(), 1000, PromptNo);
    TProgramCore &program = Open();
    (void)program;
    ASSERT_TRUE(WaitUntil([&] { return prompt.Requests.size() >= 2; }));
    const TPromptRequest asked = prompt.Requests.first();
    EXPECT_EQ(asked.Kind, TPromptKind::Confirmation);
    EXPECT_EQ(asked.Text, NotAuthorizedText);
    EXPECT_EQ(asked.Buttons, TPromptButtons(PromptYes | PromptNo));
    EXPECT_EQ(asked.Default, PromptYes);
    EXPECT_TRUE(asked.Centered);
    EXPECT_EQ(prompt.Texts().filter(NotAuthorizedText).size(), prompt.Requests.size());
    EXPECT_EQ(optionsRequested, QList<TOptionsPageId>{TOptionsPageId::Communication});
    EXPECT_FALSE(Client()->LoggedIn());
}

// The server refuses the old client once more while the options are open; OK with the right
// password replaces that client. Its last refusal, handled only after the dialog has closed, is no
// longer the program's concern: no second question, and the new client logs in.
TEST_F(ProgramCoreClient, ARefusalOfTheReplacedClientIsNotAskedAboutOnceTheRightPasswordIsApplied)
{
    TWatchdog watchdog("late refusal", 60s);
    StartServer(TestServerPassword);
    prompt.Answers = {PromptYes};
    prompt.Answers.insert(prompt.Answers.end(), 1000, PromptNo);
    TProgramCore &program = Open();
    const auto refusals = [] {
        return PendingLogLines().filter(QStringLiteral(": Server -> Client: Set connected")).size();
    };
    int applied = 0;
    QObject::connect(&program, &TProgramCore::OptionsRequested, [&](TOptionsPageId) {
        // The user types the password meanwhile (no event is handled): the client is refused again.
        const qsizetype before = refusals();
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (refusals() == before && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(refusals(), before);
        TOptionsEdit stored;
        stored.Values = ReadOptionsValues(Settings(), QString());
        TOptionsEdit edited = stored;
        edited.Values.ClientPassword = QString::fromUtf8(TestServerPassword);
        EXPECT_EQ(TOptionsApplier(program.OptionsTargets()).Apply(stored, edited), TApplyOutcome::Applied);
        ++applied;
    });
    // The new client's connection is handled after everything the old one posted.
    ASSERT_TRUE(WaitUntil([&] { return applied == 1 && Client() && Client()->LoggedIn() && Client()->Active(); }));
    EXPECT_EQ(prompt.Texts(), QStringList{NotAuthorizedText});
}

// A server this test plays: each refusal of the login brings its own box, and the Yes of an
// offer to check for updates runs the check.
TEST_F(ProgramCoreClient, EachRefusalOfTheServerBringsItsBox)
{
    TWatchdog watchdog("refusals", 60s);
    LoopbackHttpServer updates;
    updates.SetResponse(LoopbackHttpServer::Ok("0.1.0.999"));
    const struct
    {
        TLoginResult result;
        QString text;
        TPromptKind kind;
        TPromptButtons buttons;
        bool checksForUpdates; // its Yes runs the update check
    } cases[] = {
        {TLoginResult::NotAuthorized, NotAuthorizedText, TPromptKind::Confirmation, PromptYes | PromptNo, false},
        {TLoginResult::ClientNewer,
         QStringLiteral("Your client is newer than the server.\nPlease update your server."),
         TPromptKind::Information, PromptOk, false},
        {TLoginResult::ClientOlder,
         QStringLiteral("Your client is older than the server.\nDo you want to check for updates now?"),
         TPromptKind::Confirmation, PromptYes | PromptNo, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TLoopbackListener listener;
        Settings().Write(keys::Network::ClientPort, int(listener.Port()));
        prompt.Requests.clear();
        prompt.Answers = {c.buttons == PromptOk ? PromptOk : PromptYes};
        optionsRequested.clear();
        QStringList updateBoxes;
        // The pause after the refusal outlasts the case: the client stays refused meanwhile.
        TProgramCore &program = Open(updates.Url(QStringLiteral("/updates/")), 10min);
        QObject::connect(&program, &TProgramCore::UpdateBoxRequested,
                         [&updateBoxes](const QString &message, bool, const QString &) { updateBoxes << message; });
        auto peer = listener.Accept();
        ASSERT_TRUE(peer);
        for (int i = 0; i < 5; ++i) // get connected, interface type, house code, status, file
            ASSERT_TRUE(peer->Read().Ok());
        ASSERT_TRUE(WaitUntil([&] { return Client()->Active(); }));
        ASSERT_TRUE(peer->Send(EncodeMessage(TSetConnectedMessage{c.result})));
        ASSERT_TRUE(WaitUntil([&] { return !prompt.Requests.isEmpty(); }));
        EXPECT_TRUE(WaitUntil([&] { return !Client()->Active(); }));
        const TPromptRequest asked = prompt.Requests.first();
        EXPECT_EQ(asked.Text, c.text);
        EXPECT_EQ(asked.Kind, c.kind);
        EXPECT_EQ(asked.Buttons, c.buttons);
        if (c.checksForUpdates)
            EXPECT_TRUE(WaitUntil([&] { return updateBoxes == QStringList{TUpdateChecker::AvailableText}; }, 10s))
                << updateBoxes.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_TRUE(updateBoxes.isEmpty());
        EXPECT_EQ(optionsRequested.size(), c.result == TLoginResult::NotAuthorized ? 1 : 0);
        core.reset();
    }
}

} // namespace
} // namespace lumidor::test
