// lumidor-test: gui
#include "app/window/worker_message_pump.h"

#include "comm/main_thread.h"
#include "platform/ui/message_dlg.h"
#include "support/recording_main_window.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace lumidor;

namespace {

// Checks how the message pump turns each private message into calls on its host and into message
// boxes. The recording host appends one word per call to a list, and the fixture's box responder
// stores each box text and returns a preset answer, so a test can compare both lists after a
// message is handled. Two callbacks, one run while a box is open and one during the password
// change, let a test send further messages from inside a running handler. The host, the lists and
// the answer are shared by the steps within a test, which is why they are cleared or reset between
// steps.
class TRecordingHost final : public IWorkerMessageHost
{
public:
    void ShowPendingLogLines() override { Calls.append(QStringLiteral("log")); }
    void MoveProgressLines() override { Calls.append(QStringLiteral("progress")); }
    void Speak(TLockedTexts &texts) override
    {
        // Taking the texts here makes the queue's content part of the record: with nothing queued
        // the entry is "speak " with its trailing blank, with one text it is "speak hello".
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
        // Runs after the call is recorded and before this method returns, so messages sent from it
        // reach the pump while the password change is still in progress.
        if (WhileChangingPassword)
            WhileChangingPassword();
    }
    bool OptionsShown() const override { return Options; }
    QStringList Calls;
    std::function<void()> WhileChangingPassword;
    bool Options = false;
};

class WorkerMessagePump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook is shared by the whole process, so a responder left by another test is dropped
        // before this one is set.
        MessageDlgHook::Reset();
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            // The text is stored before OnBox runs, so a box opened from within OnBox is listed
            // after the one that is still open.
            Boxes.append(request.Text);
            if (OnBox)
                OnBox();
            return Answer;
        });
        pump.SetConnectionsChangedProc([this] { host.Calls.append(QStringLiteral("connections")); });
        // Setting the procedure runs it at once, which has just recorded "connections"; without
        // this each test would start with that entry.
        host.Calls.clear();
    }
    // The responder holds a pointer to this fixture, so it must not outlive the test.
    void TearDown() override { MessageDlgHook::Reset(); }

    TRecordingHost host;
    // Declared after host because it is built with a reference to it and must be destroyed first.
    TWorkerMessagePump pump{host};
    QStringList Boxes;
    std::function<void()> OnBox;
    // Neither yes nor no: boxes that make an offer close without running it unless a test sets
    // mrYes.
    int Answer = mrOk;
};

TEST_F(WorkerMessagePump, EachMessageDoesItsPart)
{
    using M = TPrivateMessage;
    struct Case
    {
        M message;
        QStringList calls;
        // Empty means that the message must show no box.
        QString box;
    } cases[] = {
        {M::LogLines, {"log"}, {}},
        {M::ProgressLines, {"progress"}, {}},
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
         "Your client is not authorized by the server.\nDo you want to change your password now?"},
        {M::ClientNewer, {}, "Your client is newer than the server.\nPlease update your server."},
        {M::ClientOlder, {}, "Your client is older than the server.\nDo you want to check for updates now?"},
        {M::RemoteClientOlder,
         {},
         "A client tried to connect that is older than this server.\nPlease update this client."},
        {M::RemoteClientNewer,
         {},
         "A client tried to connect that is newer than this server.\nDo you want to check for updates now?"},
        {M::InputFilterCompromised, {}, "Input filter has been compromised!"},
        {M::SetClockFailed, {}, "Set interface clock command failed."},
        {M::HouseCodeInUse, {}, "Active house code in use by other X10 controller!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.message));
        host.Calls.clear();
        Boxes.clear();
        EXPECT_TRUE(pump.Handle(c.message));
        EXPECT_EQ(host.Calls, c.calls);
        // An empty text has to become an empty list, since a list holding one empty string would
        // not equal a record without boxes.
        EXPECT_EQ(Boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
    // 8 is no message.
    EXPECT_FALSE(pump.Handle(TPrivateMessage(8)));
}

TEST_F(WorkerMessagePump, ABoxOfTheLinkIsNotShownTwiceWhileOpen)
{
    // The same message arrives while its box is open, and once more after it closed.
    OnBox = [this] {
        OnBox = nullptr;
        pump.Handle(TPrivateMessage::NotAuthorized);
    };
    pump.Handle(TPrivateMessage::NotAuthorized);
    // Two messages, one box: the one that came in while the box was open was dropped, not kept for
    // later.
    EXPECT_EQ(Boxes.size(), 1);
    pump.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(Boxes.size(), 2);

    // The controller's boxes show every time, even while one is open.
    Boxes.clear();
    OnBox = [this] {
        OnBox = nullptr;
        pump.Handle(TPrivateMessage::SetClockFailed);
    };
    pump.Handle(TPrivateMessage::SetClockFailed);
    // Here the inner message adds its own box to the outer one, so one outer call gives two.
    EXPECT_EQ(Boxes.size(), 2);
}

TEST_F(WorkerMessagePump, TheYesOfAnOfferRunsWhatItOffers)
{
    using M = TPrivateMessage;
    struct Case
    {
        M message;
        int answer;
        QStringList calls;
    } cases[] = {
        {M::ClientOlder, mrYes, {"update check"}},
        {M::ClientOlder, mrNo, {}},
        {M::RemoteClientNewer, mrYes, {"update check"}},
        {M::RemoteClientNewer, mrNo, {}},
        {M::NotAuthorized, mrYes, {"change password"}},
        {M::NotAuthorized, mrNo, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.message));
        host.Calls.clear();
        // The responder reads Answer when the box opens, so it must be set before the message is
        // handled.
        Answer = c.answer;
        pump.Handle(c.message);
        EXPECT_EQ(host.Calls, c.calls);
    }
}

TEST_F(WorkerMessagePump, NoSecondPasswordBoxWhileThePasswordIsBeingChanged)
{
    // The refused client keeps trying while the options are open.
    Answer = mrYes;
    // By now the box has been answered, so these two messages are held back by the running
    // password change and not by an open box.
    host.WhileChangingPassword = [this] {
        pump.Handle(TPrivateMessage::NotAuthorized);
        pump.Handle(TPrivateMessage::NotAuthorized);
    };
    pump.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(Boxes.size(), 1);
    EXPECT_EQ(host.Calls, QStringList{QStringLiteral("change password")});
    // Once the options have closed, the next refusal asks again.
    host.WhileChangingPassword = nullptr;
    // With no as the answer the box is counted but no further password change starts.
    Answer = mrNo;
    pump.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(Boxes.size(), 2);
    // Nor are options opened from the menu.
    host.Options = true;
    // OptionsShown() now returns true, so the count stays at 2.
    pump.Handle(TPrivateMessage::NotAuthorized);
    EXPECT_EQ(Boxes.size(), 2);
}

TEST_F(WorkerMessagePump, QueuedTextsPostTheirMessageAndKeepTheLastHundredBalloons)
{
    test::RecordingMainWindow window;
    for (int i = 0; i < 105; ++i)
        pump.QueueBalloon(QString::number(i));
    pump.QueueSpeech(QStringLiteral("hello"));
    // Every queued text posts its message, including the five that are later dropped.
    EXPECT_EQ(window.Count(TPrivateMessage::Balloon), 105);
    EXPECT_EQ(window.Count(TPrivateMessage::Speak), 1);
    pump.Handle(TPrivateMessage::Balloon);
    const QStringList shown = pump.ShownBalloons();
    // One handled message brings over the whole backlog: of 0 to 104 the oldest five are gone,
    // leaving 5 to 104.
    ASSERT_EQ(shown.size(), 100);
    EXPECT_EQ(shown.first(), QStringLiteral("5"));
    EXPECT_EQ(shown.last(), QStringLiteral("104"));
    host.Calls.clear();
    pump.Handle(TPrivateMessage::Speak);
    EXPECT_EQ(host.Calls, QStringList{QStringLiteral("speak hello")});
}

TEST_F(WorkerMessagePump, TheConnectionsProcedureRunsOnceWhenSetAndNotAfterItIsCleared)
{
    int calls = 0;
    // Replaces the fixture's procedure and runs at once, hence the count of 1 before any message.
    pump.SetConnectionsChangedProc([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    pump.Handle(TPrivateMessage::ConnectionTraffic);
    EXPECT_EQ(calls, 2);
    // The procedure refers to the local counter, which ends before the fixture's pump does.
    pump.ClearConnectionsChangedProc();
    pump.Handle(TPrivateMessage::ConnectionTraffic);
    EXPECT_EQ(calls, 2);
}

} // namespace
