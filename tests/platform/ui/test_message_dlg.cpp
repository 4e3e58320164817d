// lumidor-test: gui threaded
#include "platform/ui/main_widget.h"
#include "platform/ui/message_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace lumidor;

namespace {

class MessageDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { MessageDlgHook::Reset(); }
    void TearDown() override
    {
        MessageDlgHook::Reset();
        SetMainWidget(nullptr);
        SetDialogShowHandler(nullptr);
    }
};

// What the next real message box looked like when it came up.
struct TSeenBox
{
    bool shown = false;
    QString title;
    QStringList buttons;
    QString defaultButton;
    QRect frame;
};

// Waits (in the event loop of the box's own modal run) for the next message box, notes what it
// shows, then presses the button with `caption`, or rejects the box (Escape, close box) when
// `caption` is empty. Gives up after about five seconds so a missing box cannot hang the test.
void AnswerNextBox(const QString &caption, TSeenBox *seen)
{
    auto *timer = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, tries, caption, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (++*tries > 500)
                timer->deleteLater();
            return;
        }
        timer->deleteLater();
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->frame = box->frameGeometry();
        for (QAbstractButton *button : box->buttons())
            seen->buttons.append(button->text());
        if (box->defaultButton())
            seen->defaultButton = box->defaultButton()->text();
        if (caption.isEmpty()) {
            box->reject();
            return;
        }
        for (QAbstractButton *button : box->buttons())
            if (button->text() == caption)
                button->click();
    });
    timer->start(10);
}

TEST_F(MessageDlgTest, HookAnswersWithoutShowingAndRecordsTheBox)
{
    MessageDlgHook::SetNextAnswer(mrYes);
    MessageDlgHook::SetNextAnswer(mrNo);
    EXPECT_EQ(
        CenteredMessageDlg(QStringLiteral("Save changes?"), TMsgDlgType::mtConfirmation, mbYesNoCancel, 7),
        mrYes);
    EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Again?"), TMsgDlgType::mtWarning, mbYesNo), mrNo);
    // With the queue empty the responder answers every box.
    MessageDlgHook::SetResponder(
        [](const TMessageDlgRequest &r) { return r.Buttons & mbCancel ? mrCancel : mrOk; });
    EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Third"), TMsgDlgType::mtError, mbOKCancel), mrCancel);
    EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Fourth"), TMsgDlgType::mtInformation, mbOK), mrOk);
    // A queued answer still goes first.
    MessageDlgHook::SetNextAnswer(mrRetry);
    EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Fifth"), TMsgDlgType::mtError, mbAbortRetryIgnore), mrRetry);

    const QList<TMessageDlgRequest> asked = MessageDlgHook::Requests();
    ASSERT_EQ(asked.size(), 5);
    EXPECT_EQ(asked[0].Text, QStringLiteral("Save changes?"));
    EXPECT_EQ(asked[0].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(asked[0].Buttons, mbYesNoCancel);
    EXPECT_EQ(asked[0].HelpContext, 7);
    EXPECT_EQ(asked[4].Text, QStringLiteral("Fifth"));
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                !qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
}

TEST_F(MessageDlgTest, HookAnswersFromAnyThread)
{
    MessageDlgHook::SetNextAnswer(mrOk);
    int result = -1;
    std::thread([&] { result = CenteredMessageDlg(QStringLiteral("x"), TMsgDlgType::mtError, mbOK); }).join();
    EXPECT_EQ(result, mrOk);
    // Without an answer a worker thread gets no box at all.
    std::thread([&] { result = CenteredMessageDlg(QStringLiteral("x"), TMsgDlgType::mtError, mbOK); }).join();
    EXPECT_EQ(result, mrNone);
}

TEST_F(MessageDlgTest, BeforeTheMainWindowTheBoxIsCentredOnTheScreen)
{
    ASSERT_EQ(MainWidget(), nullptr);
    TSeenBox seen;
    AnswerNextBox(QStringLiteral("&No"), &seen);
    EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Install the update?"), TMsgDlgType::mtConfirmation, mbYesNo),
              mrNo);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Confirm"));
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("&Yes")));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((seen.frame.center() - screenCentre).manhattanLength(), 2)
        << seen.frame.center().x() << "," << seen.frame.center().y();
}

TEST_F(MessageDlgTest, CentredOverTheMainWindowWithItsShowHandler)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("Lumidor"));
    main.setGeometry(40, 60, 700, 500);
    main.show();
    SetMainWidget(&main);
    QWidget *handled = nullptr;
    SetDialogShowHandler([&](QWidget *dialog) { handled = dialog; });

    TSeenBox seen;
    AnswerNextBox(QStringLiteral("OK"), &seen);
    EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Problem reading the toolbar settings."),
                                 TMsgDlgType::mtError, mbOK),
              mrOk);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Error"));
    EXPECT_LE((seen.frame.center() - main.frameGeometry().center()).manhattanLength(), 2);
    EXPECT_NE(handled, nullptr);
}

// The platform's plain box: centred on the screen, also while the main window is elsewhere, and
// announced to the main window as every box is.
TEST_F(MessageDlgTest, APlainBoxIsCentredOnTheScreenWhileTheMainWindowIsElsewhere)
{
    QWidget main;
    main.setGeometry(10, 20, 240, 160);
    main.show();
    SetMainWidget(&main);
    QWidget *handled = nullptr;
    SetDialogShowHandler([&](QWidget *dialog) { handled = dialog; });
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    ASSERT_GT((main.frameGeometry().center() - screenCentre).manhattanLength(), 50);

    TSeenBox seen;
    AnswerNextBox(QStringLiteral("OK"), &seen);
    TMessageDlgRequest request{QStringLiteral("The selected interface does not support RF."),
                               TMsgDlgType::mtInformation, mbOK};
    request.Centered = false;
    EXPECT_EQ(ShowMessageDlg(request), mrOk);
    ASSERT_TRUE(seen.shown);
    EXPECT_LE((seen.frame.center() - screenCentre).manhattanLength(), 2)
        << seen.frame.center().x() << "," << seen.frame.center().y();
    EXPECT_NE(handled, nullptr);
}

TEST_F(MessageDlgTest, EnterPressesTheDefaultAskedForElseOkElseYes)
{
    struct
    {
        TMsgDlgButtons buttons;
        int asked;
        QString expected;
    } const cases[] = {
        {mbYesNo, mrNone, QStringLiteral("&Yes")},
        {mbYesNo, mrNo, QStringLiteral("&No")},
        {mbYesNoCancel, mrCancel, QStringLiteral("Cancel")},
        {mbOKCancel, mrNone, QStringLiteral("OK")},
        {mbOKCancel, mrCancel, QStringLiteral("Cancel")},
        // A default that is not one of the box's buttons leaves the box's own.
        {mbOK, mrYes, QStringLiteral("OK")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TSeenBox seen;
        AnswerNextBox(QString(), &seen);
        TMessageDlgRequest request{QStringLiteral("Which one?"), TMsgDlgType::mtConfirmation, c.buttons};
        request.Default = c.asked;
        ShowMessageDlg(request);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.defaultButton, c.expected);
    }
    // The hook sees what was asked.
    MessageDlgHook::SetNextAnswer(mrNo);
    TMessageDlgRequest request{QStringLiteral("Hooked"), TMsgDlgType::mtConfirmation, mbYesNo};
    request.Default = mrNo;
    request.Centered = false;
    EXPECT_EQ(ShowMessageDlg(request), mrNo);
    ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
    EXPECT_EQ(MessageDlgHook::Requests()[0].Default, mrNo);
    EXPECT_FALSE(MessageDlgHook::Requests()[0].Centered);
}

TEST_F(MessageDlgTest, ClosingTheBoxGivesItsCancelButton)
{
    struct
    {
        TMsgDlgButtons buttons;
        int expected;
    } const cases[] = {
        {mbYesNoCancel, mrCancel},
        {mbYesNo, mrNo},
        {mbOK, mrOk},
    };
    for (const auto &c : cases) {
        TSeenBox seen;
        AnswerNextBox(QString(), &seen);
        EXPECT_EQ(CenteredMessageDlg(QStringLiteral("Close me"), TMsgDlgType::mtWarning, c.buttons),
                  c.expected);
        EXPECT_TRUE(seen.shown);
    }
}

TEST_F(MessageDlgTest, MainWidgetThatIsDeletedCountsAsGone)
{
    auto main = std::make_unique<QWidget>();
    SetMainWidget(main.get());
    EXPECT_EQ(MainWidget(), main.get());
    main.reset();
    EXPECT_EQ(MainWidget(), nullptr);
}

} // namespace
