#pragma once

#include "comm/settings_keys.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QTextDocument>

class QAction;
class QLabel;
class QPagedPaintDevice;
class QPlainTextEdit;

namespace lumidor {

class TFindDialog;

// The log window: a stay-on-top tool window that shows the log lines, with its own menus and
// pop-up menu. It can snap to the right edge of the main window and then follows it.
//
// The main window creates it when its logging action is checked (it reads its settings, writes
// the two header lines, asks for the pending lines and from then on follows the log: each time
// the log has lines pending, ShowPendingLines moves them in), calls SnapLogToMainWindow when it
// moves, resizes or is shown, and deletes it when the action is unchecked (which writes the
// settings back).
// The close box does nothing: Exit emits ExitRequested, on which the main window switches its
// logging action off (and so deletes the window).
class TLoggingForm : public QMainWindow
{
    Q_OBJECT
public:
    // `mainWindow` is the window to snap to; `parent` owns this tool window (usually the same).
    explicit TLoggingForm(QWidget *mainWindow, QWidget *parent = nullptr);
    ~TLoggingForm() override;

    // Moves the waiting log lines into the memo and, with auto scroll on, scrolls down.
    void ShowPendingLines();
    void AppendLines(const QStringList &lines);
    QStringList Lines() const;
    // Clears the memo and writes the two header lines again.
    void ClearLog();
    // Scrolls the memo to its last line (posted, so it runs after pending layout work).
    void LogMemoScrollDown();

    // Follows the main window while snapped: same top and height, just right of it.
    void SnapLogToMainWindow();
    void Snap();
    void Unsnap();
    bool IsSnapped() const { return m_snapped; }
    // Whether the window is pulled to the screen edges when moved near them (while unsnapped).
    bool ScreenSnap() const { return m_screenSnap; }
    // Left/Top = the window's position, Width/Height = its inner size.
    QRect Bounds() const;
    void SetBounds(const QRect &bounds);
    QRect UnsnappedBounds() const { return m_unsnapped; }
    int SnappedWidth() const { return m_snappedWidth; }

    // Writes the memo's lines to a text file; false (with the reason in `error`) on failure.
    bool SaveLinesToFile(const QString &fileName, QString *error) const;
    // Prints every line, one below the other, starting a new page when the next line would
    // not fit. Returns the number of pages.
    int PrintLines(QPagedPaintDevice &device) const;
    // Searches from the cursor; selects and returns true when found.
    bool FindText(const QString &text, QTextDocument::FindFlags flags);

    QPlainTextEdit *Memo() const { return m_memo; }
    QString StatusText() const;

    QAction *SnapAction = nullptr;
    QAction *SaveAsAction = nullptr;
    QAction *PrintAction = nullptr;
    QAction *ExitAction = nullptr;
    QAction *CopyAction = nullptr;
    QAction *SelectAllAction = nullptr;
    QAction *ClearAction = nullptr;
    QAction *FindAction = nullptr;
    QAction *FindNextAction = nullptr;
    QAction *AutoScrollAction = nullptr;

signals:
    // The user chose Exit.
    void ExitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void LoadSettings();
    void SaveSettings();
    void WriteHeader();
    void UpdateLineCount();
    void UpdatePrintAction();
    void ToggleSnap();
    void SaveAs();
    void Print();
    void ShowFind();
    void FindNext();
    // Snaps when the window sits exactly at the main window's right edge, unsnaps when it was
    // snapped and sits anywhere else.
    void CheckSnapPosition();
    void PullToScreenEdges();
    QRect SnappedBounds(int width) const;
    // Moves and sizes the window without the move and resize handlers reacting.
    void Place(const QRect &bounds);

    QPointer<QWidget> m_mainWindow;
    QPlainTextEdit *m_memo = nullptr;
    QLabel *m_lineCount = nullptr;
    TFindDialog *m_findDialog = nullptr;
    QRect m_unsnapped;
    int m_snappedWidth = keys::LogWindow::SnappedWidth.Default;
    bool m_snapped = false;
    bool m_screenSnap = true;
    bool m_placing = false;
};

} // namespace lumidor
