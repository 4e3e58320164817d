// lumidor-test: gui
#include "platform/ui/file_dialog.h"
#include "platform/ui/window_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lumidor;

namespace {

class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { FileDialogHook::Reset(); }
    void TearDown() override { FileDialogHook::Reset(); }
};

TEST_F(FileDialogTest, HookAnswersOpenAndSave)
{
    FileDialogHook::SetNextFileName(QStringLiteral("/tmp/house.x10"));
    FileDialogHook::SetNextFileName(QStringLiteral("/tmp/log"));
    FileDialogHook::SetNextFileName(QStringLiteral("/tmp/log.txt"));
    FileDialogHook::SetNextFileName(QString());
    EXPECT_EQ(GetOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/tmp"),
                              QStringLiteral("Houses (*.x10)")),
              QStringLiteral("/tmp/house.x10"));
    // A saved name without a suffix gets the default one; one with a suffix keeps it.
    const QString filter = QStringLiteral("Text files (*.txt)");
    EXPECT_EQ(GetSaveFileName(nullptr, QStringLiteral("Save As"), QString(), filter, QStringLiteral("txt")),
              QStringLiteral("/tmp/log.txt"));
    EXPECT_EQ(GetSaveFileName(nullptr, QStringLiteral("Save As"), QString(), filter, QStringLiteral("txt")),
              QStringLiteral("/tmp/log.txt"));
    // Cancel stays empty.
    EXPECT_EQ(GetSaveFileName(nullptr, QStringLiteral("Save As"), QString(), filter, QStringLiteral("txt")),
              QString());

    const QList<TFileDialogRequest> asked = FileDialogHook::Requests();
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[0].DialogKind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[0].Directory, QStringLiteral("/tmp"));
    EXPECT_EQ(asked[1].DialogKind, TFileDialogRequest::Kind::Save);
    EXPECT_EQ(asked[1].Filter, filter);
    EXPECT_EQ(asked[1].DefaultSuffix, QStringLiteral("txt"));
}

TEST_F(FileDialogTest, ResponderSeesTheRequest)
{
    FileDialogHook::SetResponder(
        [](const TFileDialogRequest &r) -> QString { return r.Directory + QStringLiteral("/") + r.Caption; });
    EXPECT_EQ(GetOpenFileName(nullptr, QStringLiteral("a.x10"), QStringLiteral("/data"), QString()),
              QStringLiteral("/data/a.x10"));
}

TEST_F(FileDialogTest, RealDialogCancelledGivesEmpty)
{
    auto *timer = new QTimer(qApp);
    int tries = 0;
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, &tries] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog)
            dialog->reject();
        if (dialog || ++tries > 500)
            timer->deleteLater();
    });
    timer->start(10);
    EXPECT_EQ(GetOpenFileName(nullptr, QStringLiteral("Open"), QDir::tempPath(), QString()), QString());
    EXPECT_TRUE(FileDialogHook::Requests().isEmpty());
}

TEST(DelayWithMessages, KeepsHandlingEventsUntilTheTimeHasPassed)
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran] { ran = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    DelayWithMessages(250);
    EXPECT_TRUE(ran);
    EXPECT_GE(elapsed.elapsed(), 250);
    EXPECT_LT(elapsed.elapsed(), 2000);
    // No time, no wait.
    elapsed.restart();
    DelayWithMessages(0);
    EXPECT_LT(elapsed.elapsed(), 100);
}

TEST(IsWindowOnTop, WalksTheStackFromTheTop)
{
    int a = 0, b = 0, c = 0, target = 0;
    struct
    {
        QList<TStackedWindow> stack;
        bool onTop;
    } const cases[] = {
        {{{&target, true, false, QStringLiteral("Lumidor")}}, true},
        {{{&a, true, false, QStringLiteral("Editor")}, {&target, true, false, QStringLiteral("Lumidor")}},
         false},
        // Hidden, minimised, untitled and "Start" windows above do not count.
        {{{&a, false, false, QStringLiteral("Hidden")},
          {&b, true, true, QStringLiteral("Minimised")},
          {&c, true, false, QString()},
          {&a, true, false, QStringLiteral("Start")},
          {&target, true, false, QStringLiteral("Lumidor")}},
         true},
        // Not in the list at all: the end of the list counts as on top.
        {{{&a, false, false, QStringLiteral("Hidden")}}, true},
        {{{&target, false, false, QStringLiteral("Lumidor")}, {&a, true, false, QStringLiteral("Below")}},
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsWindowOnTop(c.stack, &target), c.onTop);
    EXPECT_FALSE(IsWindowOnTop(static_cast<const QWidget *>(nullptr)));
}

} // namespace
