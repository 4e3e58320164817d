// What each private message of the worker threads does in the running program, the questions it
// asks through the prompt (once while open, where they say so) and the queues that go with them.
#include "program/worker_notices.h"

#include "comm/main_thread.h"
#include "support/recording_messages.h"
#include "support/recording_prompt.h"

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

// Turns each call that acts on the host into one string in Calls, so a test can compare what was
// called, with which text and in which order, against a plain list.
class TRecordingHost final : public IWorkerNoticeHost
{
public:
    void Speak(TLockedTexts &texts) override
    {
        // With nothing queued the join is empty and the entry is "speak " with its trailing blank,
        // as the table below expects; one queued "hello" gives "speak hello".
        Calls.append(QStringLiteral("speak ") + texts.Take().join(','));
    }
    void SetControllerActive(bool active) override
    {
        Calls.append(active ? QStringLiteral("active") : QStringLiteral("inactive"));
    }
    void UpdateStatusBar() override { Calls.append(QStringLiteral("status")); }
    void RaiseThreadError() override { Calls.append(QStringLiteral("crash")); }
    void CheckForUpdate() override { Calls.append(QStringLiteral("update check")); }
    void ChangeClientPassword() override
    {
        Calls.append(QStringLiteral("change password"));
        // Runs before this call returns, so a test can send further notices from within the
        // password change.
        if (WhileChangingPassword)
            WhileChangingPassword();
    }
    bool OptionsShown() const override { return Options; }
    void ShowTrayBalloon(const QString &text) override { Calls.append(QStringLiteral("balloon ") + text); }
    QStringList Calls;
    std::function<void()> WhileChangingPassword;
    bool Options = false;
};

class WorkerNotices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        notices.SetConnectionsChangedProc([this] { host.Calls.append(QStringLiteral("connections")); });
        // Setting the procedure has already run it once; without this, each test would start with
        // a "connections" entry.
        host.Calls.clear();
    }

    // notices works on host and prompt, so both stand before it: they are built first and outlive
    // it.
    TRecordingHost host;
    test::TRecordingPrompt prompt;
    TWorkerNotices notices{host, prompt};
};

TEST_F(WorkerNotices, EachNoticeDoesItsPart)
{
    using M = TPrivateMessage;
    using K = TPromptKind;
    const TPromptButtons yesNo = PromptYes | PromptNo;
    struct Case
    {
        // The defaults describe an information box with OK alone, so a row states only what
        // differs; an empty box means that no question may come up.
        M message;
        QStringList calls;
        QString box;
        K kind = K::Information;
        TPromptButtons buttons = PromptOk;
        TPromptButton defaultButton = PromptOk;
    } cases[] = {
        {M::Speak, {"speak "}, {}},
        {M::ClientConnected, {"active", "status"}, {}},
        {M::ClientDisconnected, {"inactive", "status"}, {}},
        {M::ServerClientConnected, {"status", "connections"}, {}},
        {M::ServerClientDisconnected, {"status", "connections"}, {}},
        {M::ConnectionInfo, {"connections"}, {}},
        {M::ConnectionTraffic, {"connections"}, {}},
        {M::ThreadError, {"crash"}, {}},
        {M::Balloon, {}, {}},
        {M::NotAuthorized,
         {},
         "Your client is not authorized by the server.\nDo you want to change your password now?",
         K::Confirmation,
         yesNo,
         PromptYes},
        {M::ClientNewer, {}, "Your client is newer than the server.\nPlease update your server."},
        {M::ClientOlder,
         {},
         "Your client is older than the server.\nDo you want to check for updates now?",
         K::Confirmation,
         yesNo,
         PromptYes},
        {M::RemoteClientOlder,
         {},
         "A client tried to connect that is older than this server.\nPlease update this client."},
        {M::RemoteClientNewer,
         {},
         "A client tried to connect that is newer than this server.\nDo you want to check for updates now?",
         K::Confirmation,
         yesNo,
         PromptYes},
        {M::InputFilterCompromised, {}, "Input filter has been compromised!"},
        {M::SetClockFailed, {}, "Set interface clock command failed.", K::Error},
        {M::HouseCodeInUse, {}, "Active house code in use by other X10 controller!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.message));
        host.Calls.clear();
        prompt.Requests.clear();
        // An offer is answered with No: Yes would run it and add "update check" or "change
        // password" to the calls, which these rows expect to be empty.
        prompt.Answers = {c.buttons == PromptOk ? PromptOk : PromptNo};
        // True means the message is known, even if it had nothing to do, as with Balloon and an
        // empty queue.
        EXPECT_TRUE(notices.Handle(c.message));
        EXPECT_EQ(host.Calls, c.calls);
        EXPECT_EQ(prompt.Texts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        // Rows without a box end here, since first() needs an entry. A wrong count has already
        // failed in the comparison above.
        if (prompt.Requests.size() != 1)
            continue;
        const TPromptRequest &asked = prompt.Requests.first();
        EXPECT_EQ(asked.Kind, c.kind);
        EXPECT_EQ(asked.Buttons, c.buttons);
        EXPECT_EQ(asked.Default, c.defaultButton);
        EXPECT_TRUE(asked.Centered);
    }
    // 8 is no message, and 1 and 2 (the log's lines, the progress lines) none of the program's.
    for (int none : {1, 2, 8})
        EXPECT_FALSE(notices.Handle(TPrivateMessage(none))) << none;
}

TEST_F(WorkerNotices, AQuestionOfTheLinkIsNotAskedTwiceWhileOpen)
{
    // The same notice arrives while its question is open, and once more after it closed.
    prompt.Answers = {PromptNo, PromptNo};
    prompt.WhileOpen = [this] {
        prompt.WhileOpen = nullptr;
        notices.Handle(TPrivateMessage::NotAuthorized);
    };
    // Asks once; the notice sent from within finds the question open and adds none, which leaves
    // the second answer for the next call.
    notices.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(prompt.Requests.size(), 1);
    notices.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(prompt.Requests.size(), 2);

    // The controller's boxes show every time, even while one is open.
    prompt.Requests.clear();
    // The nested box really opens here, so the hook clears itself first; otherwise each box would
    // open another without end.
    prompt.WhileOpen = [this] {
        prompt.WhileOpen = nullptr;
        notices.Handle(TPrivateMessage::SetClockFailed);
    };
    notices.Handle(TPrivateMessage::SetClockFailed);
    EXPECT_EQ(prompt.Requests.size(), 2);
}

TEST_F(WorkerNotices, TheYesOfAnOfferRunsWhatItOffers)
{
    using M = TPrivateMessage;
    struct Case
    {
        M message;
        TPromptButton answer;
        QStringList calls;
    } cases[] = {
        {M::ClientOlder, PromptYes, {"update check"}},
        {M::ClientOlder, PromptNo, {}},
        {M::RemoteClientNewer, PromptYes, {"update check"}},
        {M::RemoteClientNewer, PromptNo, {}},
        {M::NotAuthorized, PromptYes, {"change password"}},
        {M::NotAuthorized, PromptNo, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.message));
        host.Calls.clear();
        prompt.Answers = {c.answer};
        notices.Handle(c.message);
        EXPECT_EQ(host.Calls, c.calls);
    }
}

// The block on NotAuthorized reaches past the question itself: it lasts until ChangeClientPassword
// returns, and it also holds while OptionsShown is true.
TEST_F(WorkerNotices, NoSecondPasswordQuestionWhileThePasswordIsBeingChanged)
{
    // The refused client keeps trying while the options are open.
    prompt.Answers = {PromptYes};
    // By now the question has been closed with Yes, so an open box can't be what stops these two.
    // Sending two also shows that a dropped notice does not lift the block.
    host.WhileChangingPassword = [this] {
        notices.Handle(TPrivateMessage::NotAuthorized);
        notices.Handle(TPrivateMessage::NotAuthorized);
    };
    notices.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(host.Calls, QStringList{QStringLiteral("change password")});
    // Once the options have closed, the next refusal asks again.
    host.WhileChangingPassword = nullptr;
    prompt.Answers = {PromptNo};
    notices.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(prompt.Requests.size(), 2);
    // Nor are options opened from the menu.
    host.Options = true;
    // No question and no password change is under way here; OptionsShown alone holds the notice
    // back, so the count stays at 2.
    notices.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(prompt.Requests.size(), 2);
}

TEST_F(WorkerNotices, QueuedTextsPostTheirNoticeAndKeepTheLastHundredBalloons)
{
    test::RecordingMessages program;
    // Five more than the list keeps: of "0" to "104" the first five drop out, so it starts at "5".
    for (int i = 0; i < 105; ++i)
        notices.QueueBalloon(QString::number(i));
    notices.QueueSpeech(QStringLiteral("hello"));
    EXPECT_EQ(program.Count(TPrivateMessage::Balloon), 105);
    EXPECT_EQ(program.Count(TPrivateMessage::Speak), 1);
    // One call empties the whole queue, although 105 messages were posted.
    notices.Handle(TPrivateMessage::Balloon);
    const QStringList shown = notices.ShownBalloons();
    ASSERT_EQ(shown.size(), 100);
    EXPECT_EQ(shown.first(), QStringLiteral("5"));
    EXPECT_EQ(shown.last(), QStringLiteral("104"));
    // One balloon at the tray for each text, in their order.
    ASSERT_EQ(host.Calls.size(), 105);
    // The limit of a hundred applies to the kept list alone; "0" still reached the tray.
    EXPECT_EQ(host.Calls.first(), QStringLiteral("balloon 0"));
    EXPECT_EQ(host.Calls.last(), QStringLiteral("balloon 104"));
    host.Calls.clear();
    // Speech has a queue of its own, so "hello" is still there after the balloons were handled.
    notices.Handle(TPrivateMessage::Speak);
    EXPECT_EQ(host.Calls, QStringList{QStringLiteral("speak hello")});
}

TEST_F(WorkerNotices, TheConnectionsProcedureRunsOnceWhenSetAndNotAfterItIsCleared)
{
    int calls = 0;
    notices.SetConnectionsChangedProc([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    notices.Handle(TPrivateMessage::ConnectionTraffic);
    EXPECT_EQ(calls, 2);
    // The procedure refers to the local counter, which ends before notices does, so none may stay
    // set.
    notices.ClearConnectionsChangedProc();
    notices.Handle(TPrivateMessage::ConnectionTraffic);
    EXPECT_EQ(calls, 2);
}

} // namespace
