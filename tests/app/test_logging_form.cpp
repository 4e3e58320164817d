// lumidor-test: gui
#include "app/dialogs/logging_form.h"
#include "comm/log.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/version.h"
#include "support/test_env.h"
#include "support/wait_until.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace lumidor {
namespace {

namespace K = keys::LogWindow;

// Exercises the log window beside a plain main window: snapping to its right edge, stored bounds,
// following the log, searching, saving and printing. Tests usually put values into the settings
// with Store(), build the form with Open(), which reads them, then move or trigger it and compare
// bounds and lines. Settle() runs between a move and its check, because window events arrive
// through the queue and handling one may post others; it therefore makes five rounds. Destroying
// the form writes its state back, so settings must outlive it.
void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QStringList NumberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

class LoggingFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings come first because the form reads its bounds from them as it is built.
        InstallSettings(std::make_unique<TThreadRegistryIniFile>());
        ResetLogForTests();
        m_main.setGeometry(100, 100, 400, 300);
        m_main.show();
        Settle();
    }
    void TearDown() override
    {
        // The form goes first because it writes its bounds on destruction and needs the settings
        // for that. It is also a child of m_main, and releasing it here keeps the parent from
        // deleting it.
        m_form.reset();
        ResetLogForTests();
        FreeSettings();
    }
    TLoggingForm &Open()
    {
        // The new form is built before the assignment releases an old one. Tests that open several
        // therefore reset m_form themselves, so the old form's write cannot follow the next
        // Store().
        m_form = std::make_unique<TLoggingForm>(&m_main);
        m_form->show();
        Settle();
        return *m_form;
    }
    // Where a snapped log window sits, for a given width.
    QRect SnapRect(int width) const
    {
        // The left edge is the first column right of the main window's frame: a frame at x 100
        // that is 400 wide gives 500. QRect::right() would give 499. The top comes from the frame,
        // but the height is the main window's without its frame.
        const QRect frame = m_main.frameGeometry();
        return QRect(frame.x() + frame.width(), frame.y(), width, m_main.height());
    }
    static void Store(const QRect &bounds, int snappedWidth, bool snap)
    {
        // Has to run before the form is built. The snapped width is kept apart from the bounds, so
        // that both widths survive switching between the two states.
        TThreadRegistryIniFile &s = Settings();
        s.Write(K::Bounds.Left, bounds.left());
        s.Write(K::Bounds.Top, bounds.top());
        s.Write(K::Bounds.Width, bounds.width());
        s.Write(K::Bounds.Height, bounds.height());
        s.Write(K::SnappedWidth, snappedWidth);
        s.Write(K::Snap, snap);
    }
    static QRect StoredBounds()
    {
        TThreadRegistryIniFile &s = Settings();
        // The -1 default shows up a value that was never written, as no test stores it.
        return QRect(s.ReadInteger(K::Section, K::Bounds.Left.Key, -1),
                     s.ReadInteger(K::Section, K::Bounds.Top.Key, -1),
                     s.ReadInteger(K::Section, K::Bounds.Width.Key, -1),
                     s.ReadInteger(K::Section, K::Bounds.Height.Key, -1));
    }

    test::TempXdg m_xdg;
    QWidget m_main;
    std::unique_ptr<TLoggingForm> m_form;
};

TEST_F(LoggingFormTest, SnapsOnlyWhenPlacedExactlyAtTheMainWindowsRightEdge)
{
    // The first case fits exactly. The others miss by one pixel left, right or down, or by one
    // pixel of height, and must stay free.
    const struct
    {
        QPoint offset;
        int heightChange;
        bool snaps;
    } cases[] = {
        {{0, 0}, 0, true}, {{1, 0}, 0, false}, {{-1, 0}, 0, false}, {{0, 1}, 0, false}, {{0, 0}, -1, false},
    };
    for (const auto &c : cases) {
        // The form's own width of 250 differs from the snapped width of 400, so the bounds check
        // after snapping tells which was used.
        Store(QRect(200, 450, 250, m_main.height() + c.heightChange), 400, false);
        TLoggingForm &form = Open();
        ASSERT_FALSE(form.IsSnapped());
        // Dragged by hand to the main window's right edge.
        form.move(SnapRect(250).topLeft() + c.offset);
        Settle();
        EXPECT_EQ(form.IsSnapped(), c.snaps) << c.offset.x() << "," << c.offset.y() << " " << c.heightChange;
        EXPECT_EQ(form.SnapAction->isChecked(), c.snaps);
        // Pulling to the screen edges is off while snapped, so it cannot tug the form away from
        // the main window.
        EXPECT_EQ(form.ScreenSnap(), !c.snaps);
        if (c.snaps) { // snapping takes the snapped width
            EXPECT_EQ(form.Bounds(), SnapRect(400));
        }
        m_form.reset();
    }
}

TEST_F(LoggingFormTest, UnsnappedWindowIsPulledToNearScreenEdges)
{
    Store(QRect(200, 200, 250, 150), 400, false);
    TLoggingForm &form = Open();
    // On a screen whose usable area starts at 0, a gap of 9 pixels is closed, whereas the gap of
    // 60 below is left as it is.
    form.move(9, 200);
    Settle();
    EXPECT_EQ(form.frameGeometry().left(), QGuiApplication::primaryScreen()->availableGeometry().left());
    form.move(60, 200);
    Settle();
    EXPECT_EQ(form.pos(), QPoint(60, 200));
}

TEST_F(LoggingFormTest, MovingASnappedWindowAwayUnsnapsIt)
{
    TLoggingForm &form = Open();
    form.SnapAction->trigger();
    ASSERT_TRUE(form.IsSnapped());
    // A new width leaves the left edge where it was, so the form stays snapped and 320 becomes the
    // snapped width checked at the end.
    form.resize(320, form.height()); // still in place: stays snapped
    Settle();
    EXPECT_TRUE(form.IsSnapped());
    form.move(form.pos() + QPoint(40, 0));
    Settle();
    EXPECT_FALSE(form.IsSnapped());
    EXPECT_EQ(form.SnappedWidth(), 320);
}

TEST_F(LoggingFormTest, SnapActionRestoresTheUnsnappedBounds)
{
    Store(QRect(40, 50, 330, 220), 280, false);
    TLoggingForm &form = Open();
    EXPECT_EQ(form.Bounds(), QRect(40, 50, 330, 220));
    // Snapping swaps the width from 330 to the stored 280 and sets the old rectangle aside; the
    // second trigger brings it back whole, position included.
    form.SnapAction->trigger();
    EXPECT_TRUE(form.IsSnapped());
    EXPECT_EQ(form.Bounds(), SnapRect(280));
    form.SnapAction->trigger();
    EXPECT_FALSE(form.IsSnapped());
    EXPECT_EQ(form.Bounds(), QRect(40, 50, 330, 220));
}

TEST_F(LoggingFormTest, FollowsTheMainWindowWhileSnapped)
{
    TLoggingForm &form = Open();
    form.SnapAction->trigger();
    m_main.setGeometry(50, 60, 300, 200);
    Settle();
    // m_main is a plain QWidget with no code to pass its moves on, so the test makes the call
    // itself.
    form.SnapLogToMainWindow();
    Settle();
    EXPECT_TRUE(form.IsSnapped());
    // Nothing was stored, so the width of 400 is the form's default and not the main window's new
    // width of 300.
    EXPECT_EQ(form.Bounds(), SnapRect(400));
}

TEST_F(LoggingFormTest, StoredPositionIsCappedToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct
    {
        int top, left, expectedTop, expectedLeft;
    } cases[] = {
        {5000, 5000, screen.height() - 100, screen.width() - 100},
        {screen.height() - 100, 30, screen.height() - 100, 30},
        {50, 60, 50, 60},
    };
    for (const auto &c : cases) {
        Store(QRect(c.left, c.top, 300, 200), 400, false);
        // Built but not shown, so the cap must already be applied by the constructor.
        m_form = std::make_unique<TLoggingForm>(&m_main);
        EXPECT_EQ(m_form->pos(), QPoint(c.expectedLeft, c.expectedTop)) << c.top;
        EXPECT_EQ(m_form->UnsnappedBounds().topLeft(), QPoint(c.expectedLeft, c.expectedTop));
        m_form.reset();
    }
}

TEST_F(LoggingFormTest, ClearWritesTheTwoHeaderLinesAgain)
{
    TLoggingForm &form = Open();
    const QStringList header = {ProgramTitleAndVersion(), OsVersionString()};
    EXPECT_EQ(form.Lines(), header);
    form.AppendLines({QStringLiteral("a"), QStringLiteral("b")});
    // Two header lines plus the two appended make 4.
    EXPECT_EQ(form.StatusText(), QStringLiteral("Number of lines: 4"));
    form.ClearAction->trigger();
    EXPECT_EQ(form.Lines(), header);
    EXPECT_EQ(form.StatusText(), QStringLiteral("Number of lines: 2"));
}

TEST_F(LoggingFormTest, BoundsAreWrittenWhenTheWindowGoes)
{
    // Unsnapped: the current bounds, and the snapped width it had.
    Store(QRect(0, 0, 400, 300), 280, false);
    Open().SetBounds(QRect(40, 50, 330, 220));
    m_form->AutoScrollAction->setChecked(false);
    m_form.reset();
    EXPECT_EQ(StoredBounds(), QRect(40, 50, 330, 220));
    EXPECT_EQ(Settings().ReadInteger(K::Section, K::SnappedWidth.Key, -1), 280);
    // Read as text to pin down how false is stored, which ReadBool() would hide.
    EXPECT_EQ(Settings().ReadString(K::Section, K::Snap.Key, {}), QStringLiteral("0"));
    EXPECT_FALSE(Settings().ReadBool(K::Section, K::AutoScroll.Key, true));

    // Snapped: the saved unsnapped bounds, and the current width as the snapped width.
    Store(QRect(30, 40, 350, 250), 280, true);
    TLoggingForm &form = Open();
    EXPECT_TRUE(form.IsSnapped());
    EXPECT_EQ(form.Bounds(), SnapRect(280));
    // The form is still in place and stays snapped, so 300 replaces 280 as the snapped width,
    // while the unsnapped rectangle from Store() is written back untouched.
    form.resize(300, form.height());
    Settle();
    ASSERT_TRUE(form.IsSnapped());
    m_form.reset();
    EXPECT_EQ(StoredBounds(), QRect(30, 40, 350, 250));
    EXPECT_EQ(Settings().ReadInteger(K::Section, K::SnappedWidth.Key, -1), 300);
    EXPECT_TRUE(Settings().ReadBool(K::Section, K::Snap.Key, false));
}

// The window follows the log: it asks for the lines pending when it opens, and takes every line
// that comes while it is shown, from any thread.
TEST_F(LoggingFormTest, TakesThePendingLinesWhenAskedAndFollowsTheLog)
{
    int announced = 0;
    const QMetaObject::Connection counter =
        QObject::connect(&LogSignals(), &TLogSignals::LinesPending, [&announced] { ++announced; });
    AddToLog(QStringLiteral("one"));
    AddToLog(QStringLiteral("two"));
    TLoggingForm &form = Open(); // asks for the pending lines
    QCoreApplication::sendPostedEvents();
    // Two lines were added but one announcement was made: further lines join those already pending
    // until someone takes them.
    EXPECT_EQ(announced, 1);
    QStringList lines = form.Lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" : one")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" : two")));
    EXPECT_TRUE(PendingLogLines().isEmpty());

    SetLogWindowShown(true);
    // After join() the line has been added, but it still has to reach the form in the main thread,
    // hence the wait.
    std::thread([] { AddToLog(QStringLiteral("three")); }).join();
    EXPECT_TRUE(test::WaitUntil([&] { return form.Lines().size() == 5; }));
    EXPECT_TRUE(form.Lines().last().endsWith(QStringLiteral(" : three")));
    EXPECT_TRUE(PendingLogLines().isEmpty());
    SetLogWindowShown(false);
    // The lambda refers to a local variable, while the signal object does not belong to this test
    // and could call it after the variable is gone.
    QObject::disconnect(counter);
}

TEST_F(LoggingFormTest, AutoScrollKeepsTheLastLineInView)
{
    TLoggingForm &form = Open();
    form.AppendLines(NumberedLines(500));
    form.LogMemoScrollDown();
    Settle();
    QScrollBar *bar = form.Memo()->verticalScrollBar();
    // Makes sure the lines overflow the view; otherwise value and maximum could both be 0 and the
    // next check would prove nothing.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LoggingFormTest, CloseBoxDoesNothingExitAsksTheMainWindow)
{
    TLoggingForm &form = Open();
    QSignalSpy exits(&form, &TLoggingForm::ExitRequested);
    // QWidget::close() returns false when the close event is refused.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.ExitAction->trigger();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(LoggingFormTest, FindSearchesFromTheTop)
{
    TLoggingForm &form = Open();
    form.AppendLines({QStringLiteral("a needle"), QStringLiteral("hay"), QStringLiteral("Needle again")});
    form.FindAction->trigger();
    EXPECT_EQ(form.Memo()->textCursor().position(), 0);
    EXPECT_TRUE(form.FindText(QStringLiteral("needle"), QTextDocument::FindCaseSensitively));
    EXPECT_EQ(form.Memo()->textCursor().selectedText(), QStringLiteral("needle"));
    // The search goes on from the first hit and does not wrap: "Needle" has a capital and the
    // earlier match lies behind the cursor. The failed search leaves the cursor there, so the next
    // one, ignoring case, finds "Needle".
    EXPECT_FALSE(form.FindText(QStringLiteral("needle"), QTextDocument::FindCaseSensitively));
    EXPECT_TRUE(form.FindText(QStringLiteral("needle"), {}));
    EXPECT_FALSE(form.FindText(QStringLiteral("absent"), {}));
}

TEST_F(LoggingFormTest, SavesAndPrintsEveryLine)
{
    TLoggingForm &form = Open();
    form.AppendLines(NumberedLines(400));

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("saved.txt"));
    QString error;
    ASSERT_TRUE(form.SaveLinesToFile(fileName, &error));
    QFile saved(fileName);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The last line ends with a newline too, which join() alone would not add.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), form.Lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // /dev/null is not a directory, so no file can be created beneath it, whatever rights the test
    // runs with.
    EXPECT_FALSE(form.SaveLinesToFile(QStringLiteral("/dev/null/x.txt"), &error));
    EXPECT_FALSE(error.isEmpty());

    QPdfWriter longPrint(dir.filePath(QStringLiteral("long.pdf")));
    // The 402 lines, header included, need more than one page; after ClearLog() the two header
    // lines fit on one.
    EXPECT_GT(form.PrintLines(longPrint), 1);
    form.ClearLog();
    QPdfWriter shortPrint(dir.filePath(QStringLiteral("short.pdf")));
    EXPECT_EQ(form.PrintLines(shortPrint), 1);
}

} // namespace
} // namespace lumidor
