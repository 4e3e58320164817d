#pragma once

// The rename dialog: one edit field with the active room's name. Enter hands the text to the
// document, which renames the room when the name changed; Escape or the close box keep the name.

#include <QDialog>

#include <functional>

class QLineEdit;

namespace lumidor {

class THousePageControl;

class TRenameForm : public QDialog
{
    Q_OBJECT

public:
    // `rename` takes the name entered.
    TRenameForm(QWidget *parent, const QString &name, std::function<void(const QString &)> rename);

    QLineEdit *txtRename = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Enter: takes the text; Escape: closes without a change. True when the key was consumed.
    bool txtRenameKeyPress(int key);

    std::function<void(const QString &)> m_rename;
};

// The Rename item of the room tab menu: asks for the active room's new name in a modal dialog
// over `parent` and hands it to `rename`; nothing happens without a room.
void RenameActionExecute(QWidget *parent, THousePageControl &pages,
                         std::function<void(const QString &)> rename);

} // namespace lumidor
