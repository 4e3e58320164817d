#pragma once

// A small dialog to rearrange one toolbar: the commands that may stand on it on the left, the
// bar's items on the right; add, remove, move up and down, insert a separator, back to the
// default. Every change shows on the bar at once. It stays on top of the window and is not modal;
// the window learns through `closed` when the user is done (and then saves nothing: the layouts
// are written when the program closes).

#include <QDialog>
#include <QList>

#include <functional>

class QAction;
class QCheckBox;
class QListWidget;
class QPushButton;
class QToolBar;

namespace lumidor {

class TCustomizeToolBarDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class TLargeIcons
    {
        Offered,
        Disabled,
    };

    // `available`: the commands the bar may show; `defaultLayout`: the bar's default (nullptr: a
    // separator).
    TCustomizeToolBarDialog(QToolBar &bar, QList<QAction *> available, QList<QAction *> defaultLayout,
                            TLargeIcons largeIcons, QWidget *parent = nullptr);

    // The bar's items as the dialog lists them (nullptr: a separator).
    QList<QAction *> Items() const;

    // The steps the buttons take, also for tests. `row` is a row of the bar's list.
    void AddAction(QAction *action, int row);
    void AddSeparator(int row);
    void RemoveRow(int row);
    void MoveRow(int from, int to);
    void ResetToDefault();
    void SetLargeIcons(bool large);

    QListWidget *AvailableList() const { return m_available; }
    QListWidget *BarList() const { return m_items; }
    QCheckBox *LargeIconsBox() const { return m_largeIcons; }

Q_SIGNALS:
    void closed();

protected:
    void done(int result) override;

private:
    void ShowOnBar(const QList<QAction *> &items);
    void FillLists();
    void UpdateButtons();
    int CurrentRow() const;

    QToolBar &m_bar;
    QList<QAction *> m_availableActions;
    QList<QAction *> m_default;
    QListWidget *m_available = nullptr;
    QListWidget *m_items = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QCheckBox *m_largeIcons = nullptr;
};

} // namespace lumidor
