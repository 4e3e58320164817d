/*
 * Shows the log in a read-only window that can be docked to the right of the main window,
 * searched, saved and printed. New lines are fetched when LinesPending arrives and appended to
 * m_memo, whose text is also what saving, printing and the line count work on. m_snapped says
 * which geometry holds: m_unsnapped remembers the free bounds, m_snappedWidth the docked width.
 * The snapping code moves the window through Place, so that moveEvent and resizeEvent do not take
 * its moves for the user's.
 */
#include "app/dialogs/logging_form.h"

#include "app/dialogs/find_dialog.h"
#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/version.h"
#include "platform/whole_file.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>
#include <cstdlib>

namespace lumidor {

namespace {

// How near a screen edge the unsnapped window is pulled onto it.
constexpr int kScreenSnapDistance = 15;

// The fixed rectangle stands in when there is no screen, so callers can calculate without a null
// check.
QRect PrimaryScreenRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

} // namespace

TLoggingForm::TLoggingForm(QWidget *mainWindow, QWidget *parent)
    : QMainWindow(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Logging"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    // Selectable by mouse only: a read-only log shows no caret.
    m_memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(m_memo);
    m_lineCount = new QLabel(this);
    statusBar()->addWidget(m_lineCount, 1);

    // The order matters: the actions connect to m_memo, the menus take the finished actions, and
    // LoadSettings further down sets the check marks of two of them.
    CreateActions();
    CreateMenus();
    connect(m_memo, &QPlainTextEdit::textChanged, this, &TLoggingForm::UpdateLineCount);
    UpdateLineCount();
    UpdatePrintAction();

    move(0, 0);
    LoadSettings();
    // Written before the log is connected, so the header stands above the first log lines.
    WriteHeader();
    // The log's lines reach the window while it exists: those pending now, then every new one.
    connect(&LogSignals(), &TLogSignals::LinesPending, this, &TLoggingForm::ShowPendingLines);
    RequestPendingLogLines();
}

TLoggingForm::~TLoggingForm()
{
    // Done here because the child widgets and actions it reads still exist; the base class
    // destroys them afterwards.
    SaveSettings();
}

void TLoggingForm::CreateActions()
{
    // A null slot is for actions whose signal goes to another object or to a signal of this form;
    // those are connected separately after the call.
    auto make = [this](const QString &text, const QKeySequence &key, void (TLoggingForm::*slot)()) {
        auto *action = new QAction(text, this);
        if (!key.isEmpty())
            action->setShortcut(key);
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        // Adding the action to the window itself makes its shortcut work without any menu being
        // open.
        addAction(action);
        return action;
    };
    SnapAction = make(QStringLiteral("Snap to main window"), QKeySequence(Qt::CTRL | Qt::Key_S),
                      &TLoggingForm::ToggleSnap);
    SnapAction->setCheckable(true);
    SaveAsAction = make(QStringLiteral("Save &As..."), {}, &TLoggingForm::SaveAs);
    PrintAction = make(QStringLiteral("&Print..."), QKeySequence(Qt::CTRL | Qt::Key_P), &TLoggingForm::Print);
    ExitAction = make(QStringLiteral("E&xit"), {}, nullptr);
    // Exit only emits ExitRequested; closing the window is left to whoever listens, since
    // closeEvent refuses.
    connect(ExitAction, &QAction::triggered, this, &TLoggingForm::ExitRequested);
    CopyAction = make(QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), nullptr);
    connect(CopyAction, &QAction::triggered, m_memo, &QPlainTextEdit::copy);
    SelectAllAction = make(QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), nullptr);
    connect(SelectAllAction, &QAction::triggered, m_memo, &QPlainTextEdit::selectAll);
    ClearAction = make(QStringLiteral("C&lear"), QKeySequence(Qt::CTRL | Qt::Key_L), &TLoggingForm::ClearLog);
    FindAction =
        make(QStringLiteral("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), &TLoggingForm::ShowFind);
    FindNextAction = make(QStringLiteral("Find &Next"), QKeySequence(Qt::Key_F3), &TLoggingForm::FindNext);
    AutoScrollAction = make(QStringLiteral("&Auto Scroll"), {}, nullptr);
    AutoScrollAction->setCheckable(true);
    // toggled also fires for setChecked, so switching it on from the stored settings scrolls down
    // too.
    connect(AutoScrollAction, &QAction::toggled, this, [this](bool checked) {
        if (checked)
            LogMemoScrollDown();
    });
}

void TLoggingForm::CreateMenus()
{
    // Fills four menus, or one menu passed four times: the menu bar gets separate menus, the popup
    // gets the same entries in one flat list.
    auto fill = [this](QMenu *file, QMenu *edit, QMenu *search, QMenu *view) {
        file->addAction(SaveAsAction);
        file->addAction(PrintAction);
        file->addSeparator();
        file->addAction(ExitAction);
        edit->addAction(CopyAction);
        edit->addAction(SelectAllAction);
        edit->addSeparator();
        edit->addAction(ClearAction);
        search->addAction(FindAction);
        search->addAction(FindNextAction);
        view->addAction(AutoScrollAction);
    };
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    fill(file, bar->addMenu(QStringLiteral("&Edit")), bar->addMenu(QStringLiteral("Se&arch")),
         bar->addMenu(QStringLiteral("&View")));
    bar->addAction(SnapAction);
    // Printers come and go: look again whenever the menu opens.
    connect(file, &QMenu::aboutToShow, this, &TLoggingForm::UpdatePrintAction);

    auto *popup = new QMenu(this);
    fill(popup, popup, popup, popup);
    popup->addAction(SnapAction);
    connect(popup, &QMenu::aboutToShow, this, &TLoggingForm::UpdatePrintAction);
    // A scroll area reports this position in the coordinates of its viewport, so it is the
    // viewport that maps it to the screen.
    connect(m_memo, &QWidget::customContextMenuRequested, popup,
            [this, popup](const QPoint &at) { popup->popup(m_memo->viewport()->mapToGlobal(at)); });
}

void TLoggingForm::LoadSettings()
{
    namespace K = keys::LogWindow;
    const QRect screen = PrimaryScreenRect();
    bool snap = false;
    // If reading fails, the defaults for auto scroll and the free bounds replace whatever was read
    // so far, and the window still opens.
    try {
        TThreadRegistryIniFile &settings = Settings();
        AutoScrollAction->setChecked(settings.Read(K::AutoScroll));
        snap = settings.Read(K::Snap);
        // Keeps a window stored on a larger screen reachable. On a 1920 by 1080 screen top is at
        // most 980 and left at most 1820, which leaves 100 pixels to the screen's edge.
        const int top = std::min(settings.Read(K::Bounds.Top), screen.height() - 100);
        const int left = std::min(settings.Read(K::Bounds.Left), screen.width() - 100);
        m_unsnapped = QRect(left, top, settings.Read(K::Bounds.Width), settings.Read(K::Bounds.Height));
        m_snappedWidth = settings.Read(K::SnappedWidth);
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Reading the log window settings failed: ") + ExceptionText(e));
        AutoScrollAction->setChecked(K::AutoScroll.Default);
        m_unsnapped = QRect(K::Bounds.Left.Default, K::Bounds.Top.Default, K::Bounds.Width.Default,
                            K::Bounds.Height.Default);
    }
    // The state read is the state the window is in: snapping now keeps the stored unsnapped
    // bounds instead of taking the window's first ones.
    m_snapped = snap;
    if (snap) {
        Snap();
    } else {
        // m_snapped is already false, so Unsnap does not overwrite the stored docked width; it
        // only sets the check mark and allows the pull to the screen edges.
        Unsnap();
        Place(m_unsnapped);
    }
}

// Catches its exceptions because the destructor calls it.
void TLoggingForm::SaveSettings()
{
    namespace K = keys::LogWindow;
    try {
        TThreadRegistryIniFile &settings = Settings();
        settings.Write(K::AutoScroll, AutoScrollAction->isChecked());
        settings.Write(K::Snap, m_snapped);
        // A docked window stores the free bounds it will return to, and its present width
        // separately. Docked at width 400 with free bounds 600 by 300 at (50, 40), it writes
        // SnappedWidth 400, Left 50, Top 40, Width 600 and Height 300.
        const QRect bounds = m_snapped ? m_unsnapped : Bounds();
        settings.Write(K::SnappedWidth, m_snapped ? width() : m_snappedWidth);
        settings.Write(K::Bounds.Top, bounds.top());
        settings.Write(K::Bounds.Left, bounds.left());
        settings.Write(K::Bounds.Height, bounds.height());
        settings.Write(K::Bounds.Width, bounds.width());
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Writing the log window settings failed: ") + ExceptionText(e));
    }
}

void TLoggingForm::WriteHeader()
{
    AppendLines({ProgramTitleAndVersion(), OsVersionString()});
}

void TLoggingForm::ShowPendingLines()
{
    const QStringList lines = TakePendingLogLines();
    if (!lines.isEmpty())
        AppendLines(lines);
    if (AutoScrollAction->isChecked())
        LogMemoScrollDown();
}

void TLoggingForm::AppendLines(const QStringList &lines)
{
    // The lines go in as one append, and each newline starts a new block. Appending an empty list
    // would add a blank line, hence the test.
    if (!lines.isEmpty())
        m_memo->appendPlainText(lines.join(QLatin1Char('\n')));
}

QStringList TLoggingForm::Lines() const
{
    // Splitting an empty text would give one empty string, not an empty list.
    if (m_memo->document()->isEmpty())
        return {};
    return m_memo->toPlainText().split(QLatin1Char('\n'));
}

void TLoggingForm::ClearLog()
{
    m_memo->clear();
    WriteHeader();
}

void TLoggingForm::LogMemoScrollDown()
{
    // Queued, so the scroll bar's maximum is read only once control is back in the event loop,
    // after the text or size change at hand. With `this` as context the call is dropped if the
    // form is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QScrollBar *bar = m_memo->verticalScrollBar();
            bar->setValue(bar->maximum());
        },
        Qt::QueuedConnection);
}

QString TLoggingForm::StatusText() const
{
    return m_lineCount->text();
}

void TLoggingForm::UpdateLineCount()
{
    // An empty document still has one block, which must not count as a line.
    const int count = m_memo->document()->isEmpty() ? 0 : m_memo->blockCount();
    m_lineCount->setText(QStringLiteral("Number of lines: ") + QString::number(count));
}

void TLoggingForm::UpdatePrintAction()
{
    PrintAction->setEnabled(!QPrinterInfo::availablePrinterNames().isEmpty());
}

// pos() includes the window frame and size() does not. SetBounds uses move and resize, which
// follow the same convention, so bounds read here can be put back unchanged.
QRect TLoggingForm::Bounds() const
{
    return QRect(pos(), size());
}

void TLoggingForm::SetBounds(const QRect &bounds)
{
    move(bounds.topLeft());
    resize(bounds.size());
}

// While m_placing is set, CheckSnapPosition and PullToScreenEdges do nothing. The old value is
// restored rather than false, so a nested call does not lift the guard of the outer one.
void TLoggingForm::Place(const QRect &bounds)
{
    const bool was = m_placing;
    m_placing = true;
    SetBounds(bounds);
    m_placing = was;
}

QRect TLoggingForm::SnappedBounds(int width) const
{
    if (!m_mainWindow)
        return Bounds();
    const QRect frame = m_mainWindow->frameGeometry();
    // Right beside the main window's frame. A frame at (100, 50), 800 wide, with an inner height
    // of 570 gives (900, 50) and height 570. The inner height is used because resize sets the size
    // without the frame.
    return QRect(frame.x() + frame.width(), frame.y(), width, m_mainWindow->height());
}

void TLoggingForm::Snap()
{
    // Only on the change from free to docked: a repeated call would otherwise store the docked
    // bounds as the free ones.
    if (!m_snapped)
        m_unsnapped = Bounds();
    m_snapped = true;
    SnapAction->setChecked(true);
    m_screenSnap = false;
    Place(SnappedBounds(m_snappedWidth));
}

// Changes the state but does not move the window. ToggleSnap places it afterwards; after a drag it
// stays where the user put it.
void TLoggingForm::Unsnap()
{
    if (m_snapped)
        m_snappedWidth = width();
    m_snapped = false;
    SnapAction->setChecked(false);
    m_screenSnap = true;
}

// The click has already flipped the check mark; Snap and Unsnap set it to match m_snapped.
// setChecked does not emit triggered, so this is not entered again.
void TLoggingForm::ToggleSnap()
{
    if (m_snapped) {
        Unsnap();
        Place(m_unsnapped);
    } else {
        Snap();
    }
}

void TLoggingForm::SnapLogToMainWindow()
{
    if (!m_snapped || !m_mainWindow)
        return;
    // Takes the present width, since m_snappedWidth is updated only on leaving the docked state
    // and would undo a width the user has set meanwhile.
    Place(SnappedBounds(width()));
}

void TLoggingForm::CheckSnapPosition()
{
    // Without a main window SnappedBounds returns the form's own bounds, and every position would
    // count as docked.
    if (m_placing || !m_mainWindow)
        return;
    const QRect snapped = SnappedBounds(width());
    // The match is exact, but the width is left out. Docked at (900, 50), a move to (901, 50)
    // undocks the window, while a change of width alone keeps it docked.
    const bool atSnapPosition = pos() == snapped.topLeft() && height() == snapped.height();
    if (atSnapPosition && !m_snapped)
        Snap();
    else if (!atSnapPosition && m_snapped)
        Unsnap();
}

void TLoggingForm::PullToScreenEdges()
{
    if (m_placing || m_snapped || !m_screenSnap || !isVisible())
        return;
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint to = pos();
    // pos() is the frame's corner, so the frame's distance to the edge can be added to it
    // directly. With the area starting at 0 and the frame at 12, x goes down by 12; at 16 nothing
    // happens. If both sides are near, left wins over right, and below top wins over bottom.
    if (std::abs(frame.left() - area.left()) <= kScreenSnapDistance)
        to.rx() += area.left() - frame.left();
    else if (std::abs(frame.right() - area.right()) <= kScreenSnapDistance)
        to.rx() += area.right() - frame.right();
    if (std::abs(frame.top() - area.top()) <= kScreenSnapDistance)
        to.ry() += area.top() - frame.top();
    else if (std::abs(frame.bottom() - area.bottom()) <= kScreenSnapDistance)
        to.ry() += area.bottom() - frame.bottom();
    if (to != pos())
        Place(QRect(to, size()));
}

void TLoggingForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The docking check comes first: a window that has just docked is no longer pulled to an edge,
    // and one that has just come loose can be pulled within the same event.
    CheckSnapPosition();
    PullToScreenEdges();
}

void TLoggingForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The height is part of the docked position, so changing it by hand undocks the window.
    CheckSnapPosition();
    LogMemoScrollDown();
}

void TLoggingForm::closeEvent(QCloseEvent *event)
{
    // Only Exit and the main window's logging action close the log window.
    event->ignore();
}

bool TLoggingForm::SaveLinesToFile(const QString &fileName, QString *error) const
{
    // UTF-8, with a newline after the last line as well; an empty log gives an empty file.
    QByteArray text = m_memo->toPlainText().toUtf8();
    if (!text.isEmpty())
        text.append('\n');
    return WriteWholeFile(fileName, text, error);
}

void TLoggingForm::SaveAs()
{
    // Starts in the folder of the program's own log file.
    QFileDialog dialog(this, QStringLiteral("Save As"), QFileInfo(LogFileName()).absolutePath(),
                       QStringLiteral("Text files (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    QString error;
    if (!SaveLinesToFile(fileName, &error))
        QMessageBox::warning(this, QStringLiteral("Logging"),
                             QStringLiteral("Saving the log to \"%1\" failed: %2.").arg(fileName, error));
}

int TLoggingForm::PrintLines(QPagedPaintDevice &device) const
{
    QPainter painter(&device);
    painter.setFont(m_memo->font());
    // Taken from the painter, so the metrics are in the units of the print device and not of the
    // screen.
    const QFontMetrics metrics = painter.fontMetrics();
    const int pageHeight = painter.viewport().height();
    int pages = 1;
    int y = 0;
    for (const QString &line : Lines()) {
        // The bounding box of an empty line has no height; the font height keeps its place on the
        // page.
        const int height = std::max(metrics.boundingRect(line).height(), metrics.height());
        // With a page height of 1000 and lines of 30, 33 lines reach 990 and the 34th starts a new
        // page. Testing y > 0 keeps a line taller than the page from leaving a blank page before
        // it.
        if (y + height > pageHeight && y > 0) {
            device.newPage();
            ++pages;
            y = 0;
        }
        // drawText expects the baseline, so the ascent is added to the top of the line.
        painter.drawText(0, y + metrics.ascent(), line);
        y += height;
    }
    return pages;
}

void TLoggingForm::Print()
{
    // Looks for printers again because Ctrl+P gets here without a menu having opened.
    UpdatePrintAction();
    if (!PrintAction->isEnabled())
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        PrintLines(printer);
}

bool TLoggingForm::FindText(const QString &text, QTextDocument::FindFlags flags)
{
    // The search starts at the cursor and selects what it finds, so calling it again goes on from
    // there. It does not wrap around at the end.
    return !text.isEmpty() && m_memo->find(text, flags);
}

void TLoggingForm::ShowFind()
{
    // Search from the top.
    QTextCursor cursor = m_memo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_memo->setTextCursor(cursor);
    // Created once and then reused, so the text and options last between searches.
    if (!m_findDialog) {
        m_findDialog = new TFindDialog(this);
        connect(m_findDialog, &TFindDialog::FindNext, this, &TLoggingForm::FindNext);
    }
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

void TLoggingForm::FindNext()
{
    // F3 may come before anything was searched for; it then opens the box instead.
    if (!m_findDialog || m_findDialog->FindText().isEmpty()) {
        ShowFind();
        return;
    }
    const QString text = m_findDialog->FindText();
    if (FindText(text, m_findDialog->Flags()))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Logging"),
                                QStringLiteral("Cannot find \"%1\"").arg(text), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the message has to live on the heap and frees itself on closing.
    box->open();
}

} // namespace lumidor

#include "moc_logging_form.cpp"
