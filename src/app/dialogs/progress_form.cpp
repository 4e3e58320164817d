/*
 * Shows the lines and position of a running operation in a dialog whose closing hangs on one flag,
 * m_closable. The close box and Escape both end in closeEvent, and other rejections in reject;
 * each refuses while the flag is false. SetClosable(true) only lifts the refusal, and the dialog
 * stays open until the user closes it.
 */
#include "app/dialogs/progress_form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace lumidor {

TProgressForm::TProgressForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Progress"));
    resize(427, 120);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    DownloadProgressBar = new QProgressBar(this);
    // There are 64 positions, 0 to 63, and 63 fills the bar. QProgressBar ignores a value above
    // its range, so 64 would leave the bar where it stands.
    DownloadProgressBar->setRange(0, 63);
    DownloadProgressBar->setValue(0);
    DownloadProgressBar->setFixedHeight(33);
    memProgress = new QPlainTextEdit(this);
    memProgress->setReadOnly(true);
    memProgress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memProgress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memProgress->setFrameShape(QFrame::NoFrame);
    memProgress->setBackgroundRole(QPalette::Window);
    layout->addWidget(DownloadProgressBar);
    layout->addWidget(memProgress);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetClosable(false);
}

void TProgressForm::AddLine(const QString &line)
{
    memProgress->appendPlainText(line);
}

void TProgressForm::SetPosition(int position)
{
    DownloadProgressBar->setValue(position);
}

void TProgressForm::SetClosable(bool closable)
{
    // The close button stays: changing a shown dialog's window flags would hide it, and hiding a
    // modal dialog ends it. Until the work is done a close is simply refused.
    m_closable = closable;
}

void TProgressForm::closeEvent(QCloseEvent *event)
{
    if (m_closable)
        event->accept();
    else
        event->ignore();
}

void TProgressForm::keyPressEvent(QKeyEvent *event)
{
    // Takes the close box's route through closeEvent, so both obey the flag in the same way.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Covers a rejection that does not come through closeEvent, such as a direct call by QDialog.
void TProgressForm::reject()
{
    if (m_closable)
        QDialog::reject();
}

} // namespace lumidor

#include "moc_progress_form.cpp"
