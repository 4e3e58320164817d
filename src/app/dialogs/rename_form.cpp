/*
 * Asks for a name in a single edit field and passes the text to a callback. Keys arrive through
 * the field's event filter or the dialog's keyPressEvent, and both let txtRenameKeyPress decide.
 * RenameActionExecute runs the dialog modally, so the callback has finished when it returns.
 */
#include "app/dialogs/rename_form.h"

#include "house/room.h"
#include "house/ui/house_page_control.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lumidor {

TRenameForm::TRenameForm(QWidget *parent, const QString &name, std::function<void(const QString &)> rename)
    : QDialog(parent), m_rename(std::move(rename))
{
    setWindowTitle(QStringLiteral("Rename"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    txtRename = new QLineEdit(name, this);
    txtRename->selectAll();
    // The filter sees Enter and Escape before the edit field handles them.
    txtRename->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(txtRename);
    resize(204, 37);
}

bool TRenameForm::txtRenameKeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The text is passed on as typed, even when empty or unchanged, so the callback must deal
        // with both. It runs while the dialog is still open.
        if (m_rename)
            m_rename(txtRename->text());
        accept();
        return true;
    }
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

bool TRenameForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only consumed keys stop here; the others must reach the field, or typing would not work.
    if (watched == txtRename && event->type() == QEvent::KeyPress &&
        txtRenameKeyPress(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TRenameForm::keyPressEvent(QKeyEvent *event)
{
    // Enter and Escape reach the dialog only when the edit field has no focus: same meaning.
    if (!txtRenameKeyPress(event->key()))
        QDialog::keyPressEvent(event);
}

void RenameActionExecute(QWidget *parent, THousePageControl &pages,
                         std::function<void(const QString &)> rename)
{
    const TRoom *room = pages.ActiveRoom();
    if (!room)
        return;
    TRenameForm form(parent, room->Name(), std::move(rename));
    if (parent) {
        const QRect frame = parent->frameGeometry();
        // The size must be settled before centring. For a form of 204 by 37 and a frame centre of
        // (500, 400), the corner goes to (500 - 101, 400 - 18) = (399, 382).
        form.adjustSize();
        form.move(frame.center() - form.rect().center());
    }
    form.exec();
}

} // namespace lumidor

#include "moc_rename_form.cpp"
