#pragma once

// The rename dialog: one edit field with the active room's name. Enter takes the text (the
// document changes only when the name does), Escape or the close box keep the name.

#include <QDialog>

#include <functional>

class QLineEdit;

namespace lumidor {

class THousePageControl;
class TRoom;

class TRenameForm : public QDialog
{
    Q_OBJECT

public:
    // `setModified` marks the document changed.
    TRenameForm(QWidget *parent, TRoom &room, std::function<void()> setModified);

    QLineEdit *txtRename = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Enter: takes the text; Escape: closes without a change. True when the key was consumed.
    bool txtRenameKeyPress(int key);

    TRoom &m_room;
    std::function<void()> m_setModified;
};

// The Rename item of the room tab menu: renames the active room of `pages` in a modal dialog
// over `parent`; nothing happens without a room.
void RenameActionExecute(QWidget *parent, THousePageControl &pages, std::function<void()> setModified);

} // namespace lumidor
