#include "app/bars/customize_toolbar_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace lumidor {

namespace {

const QString SeparatorText = QStringLiteral("--- separator ---");
constexpr int SmallIcons = 16;
constexpr int LargeIcons = 32;

QString ItemText(const QAction *action)
{
    return action == nullptr ? SeparatorText : QString(action->text()).remove(QLatin1Char('&'));
}

} // namespace

TCustomizeToolBarDialog::TCustomizeToolBarDialog(QToolBar &bar, QList<QAction *> available,
                                                 QList<QAction *> defaultLayout, TLargeIcons largeIcons,
                                                 QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_bar(bar),
      m_availableActions(std::move(available)), m_default(std::move(defaultLayout))
{
    setWindowTitle(QStringLiteral("Customize ") + bar.windowTitle().toLower());
    setObjectName(QStringLiteral("CustomizeToolBarDialog"));
    auto *grid = new QGridLayout;
    m_available = new QListWidget;
    m_available->setObjectName(QStringLiteral("AvailableList"));
    m_items = new QListWidget;
    m_items->setObjectName(QStringLiteral("BarList"));
    // Each caption's underlined letter moves to its list.
    auto *commands = new QLabel(QStringLiteral("&Commands:"));
    commands->setBuddy(m_available);
    auto *onBar = new QLabel(QStringLiteral("On the &bar:"));
    onBar->setBuddy(m_items);
    grid->addWidget(commands, 0, 0);
    grid->addWidget(onBar, 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addWidget(m_items, 1, 2);

    auto *buttons = new QVBoxLayout;
    m_add = new QPushButton(QStringLiteral("&Add >"));
    m_remove = new QPushButton(QStringLiteral("< &Remove"));
    auto *separator = new QPushButton(QStringLiteral("&Separator"));
    m_up = new QPushButton(QStringLiteral("Move &up"));
    m_down = new QPushButton(QStringLiteral("Move &down"));
    auto *reset = new QPushButton(QStringLiteral("R&eset"));
    for (QPushButton *button : {m_add, m_remove, separator, m_up, m_down, reset})
        buttons->addWidget(button);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);

    m_largeIcons = new QCheckBox(QStringLiteral("&Large icons"));
    m_largeIcons->setChecked(bar.iconSize().height() >= LargeIcons);
    m_largeIcons->setEnabled(largeIcons == TLargeIcons::Offered);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_largeIcons);
    layout->addWidget(close);

    connect(m_add, &QPushButton::clicked, this, [this] {
        const int from = m_available->currentRow();
        if (from >= 0 && from < m_availableActions.size())
            AddAction(m_availableActions[from], CurrentRow() + 1);
    });
    connect(m_remove, &QPushButton::clicked, this, [this] { RemoveRow(CurrentRow()); });
    connect(separator, &QPushButton::clicked, this, [this] { AddSeparator(CurrentRow() + 1); });
    connect(m_up, &QPushButton::clicked, this, [this] { MoveRow(CurrentRow(), CurrentRow() - 1); });
    connect(m_down, &QPushButton::clicked, this, [this] { MoveRow(CurrentRow(), CurrentRow() + 1); });
    connect(reset, &QPushButton::clicked, this, [this] { ResetToDefault(); });
    connect(m_largeIcons, &QCheckBox::toggled, this, [this](bool large) { SetLargeIcons(large); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_items, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(m_available, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    FillLists();
}

QList<QAction *> TCustomizeToolBarDialog::Items() const
{
    QList<QAction *> items;
    for (QAction *action : m_bar.actions())
        items.append(action->isSeparator() ? nullptr : action);
    return items;
}

void TCustomizeToolBarDialog::ShowOnBar(const QList<QAction *> &items)
{
    m_bar.clear();
    for (QAction *action : items) {
        if (action == nullptr)
            m_bar.addSeparator();
        else
            m_bar.addAction(action);
    }
}

void TCustomizeToolBarDialog::FillLists()
{
    const int row = m_items->currentRow();
    m_available->clear();
    for (const QAction *action : m_availableActions) {
        auto *item = new QListWidgetItem(action->icon(), ItemText(action), m_available);
        // A command stands on the bar once.
        item->setHidden(m_bar.actions().contains(action));
    }
    m_items->clear();
    for (const QAction *action : Items())
        new QListWidgetItem(action ? action->icon() : QIcon(), ItemText(action), m_items);
    m_items->setCurrentRow(std::min(row, m_items->count() - 1));
    UpdateButtons();
}

int TCustomizeToolBarDialog::CurrentRow() const
{
    return m_items->currentRow();
}

void TCustomizeToolBarDialog::UpdateButtons()
{
    const int row = CurrentRow();
    const QListWidgetItem *available = m_available->currentItem();
    m_add->setEnabled(available != nullptr && !available->isHidden());
    m_remove->setEnabled(row >= 0);
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row < m_items->count() - 1);
}

void TCustomizeToolBarDialog::AddAction(QAction *action, int row)
{
    QList<QAction *> items = Items();
    if (action == nullptr || items.contains(action) || !m_availableActions.contains(action))
        return;
    row = std::clamp(row, 0, int(items.size()));
    items.insert(row, action);
    ShowOnBar(items);
    FillLists();
    m_items->setCurrentRow(row);
}

void TCustomizeToolBarDialog::AddSeparator(int row)
{
    QList<QAction *> items = Items();
    row = std::clamp(row, 0, int(items.size()));
    items.insert(row, nullptr);
    ShowOnBar(items);
    FillLists();
    m_items->setCurrentRow(row);
}

void TCustomizeToolBarDialog::RemoveRow(int row)
{
    QList<QAction *> items = Items();
    if (row < 0 || row >= items.size())
        return;
    items.removeAt(row);
    ShowOnBar(items);
    FillLists();
}

void TCustomizeToolBarDialog::MoveRow(int from, int to)
{
    QList<QAction *> items = Items();
    if (from < 0 || from >= items.size() || to < 0 || to >= items.size() || from == to)
        return;
    items.move(from, to);
    ShowOnBar(items);
    FillLists();
    m_items->setCurrentRow(to);
}

void TCustomizeToolBarDialog::ResetToDefault()
{
    ShowOnBar(m_default);
    FillLists();
}

void TCustomizeToolBarDialog::SetLargeIcons(bool large)
{
    if (!m_largeIcons->isEnabled())
        return;
    const int size = large ? LargeIcons : SmallIcons;
    m_bar.setIconSize(QSize(size, size));
}

void TCustomizeToolBarDialog::done(int result)
{
    QDialog::done(result);
    Q_EMIT closed();
}

} // namespace lumidor

#include "moc_customize_toolbar_dialog.cpp"
