#pragma once

// The modal progress dialog of an interface-memory operation (clear or download), which the
// program runs (program_core.h): it shows the lines and the position the operation reports, and
// cannot be closed until the controller is done; then the close button or Escape closes it.

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;

namespace lumidor {

class TProgressForm : public QDialog
{
    Q_OBJECT

public:
    explicit TProgressForm(QWidget *parent = nullptr);

    QProgressBar *DownloadProgressBar = nullptr;
    QPlainTextEdit *memProgress = nullptr;

    // A line and the position of the operation shown.
    void AddLine(const QString &line);
    void SetPosition(int position);
    // Whether the dialog may be closed (the border icons are the system menu).
    bool Closable() const { return m_closable; }
    void SetClosable(bool closable);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    bool m_closable = false;
};

} // namespace lumidor
