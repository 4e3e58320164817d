/*
 * Keeps the recent file entries at the top of a menu in step with the list of recent files. A
 * change of the list, of the path display or of the menu leads to RebuildMenu, which replaces its
 * own entries and leaves the menu's fixed actions alone. A click comes back through ItemClick as a
 * position in the list, which is turned into a name for OnClick. The menu holds no file names of
 * its own to go stale, just what the last rebuild took from the list.
 */
#include "app/window/mru.h"

#include "program/recent_files.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace lumidor {

TadpMRU::TadpMRU(TRecentFiles &files, QObject *owner) : QObject(owner), m_files(files)
{
    connect(&files, &TRecentFiles::Changed, this, &TadpMRU::RebuildMenu);
}

const QStringList &TadpMRU::Items() const
{
    return m_files.Items();
}

void TadpMRU::SetShowFullPath(bool value)
{
    if (value == m_showFullPath)
        return;
    m_showFullPath = value;
    RebuildMenu();
}

void TadpMRU::SetParentMenuItem(QMenu *menu)
{
    if (menu == m_parent)
        return;
    m_parent = menu;
    RebuildMenu();
}

void TadpMRU::RebuildMenu()
{
    // Before a menu is set there is nothing to fill; SetParentMenuItem calls again once there is
    // one.
    if (!m_parent)
        return;
    for (QAction *action : std::as_const(m_entryActions)) {
        // An entry may be the one being clicked: it goes once its signal has returned.
        m_parent->removeAction(action);
        action->deleteLater();
    }
    m_entryActions.clear();
    const QStringList &items = m_files.Items();
    // Read after the old entries are gone, so the first action left is a fixed one and marks where
    // the new entries go. In an empty menu `before` is null, and insertAction then appends.
    const QList<QAction *> fixed = m_parent->actions();
    QAction *before = fixed.isEmpty() ? nullptr : fixed.first();
    for (int i = 0; i < items.size(); ++i) {
        const QString shown = m_showFullPath ? items[i] : QFileInfo(items[i]).fileName();
        // A single & in a menu text marks a shortcut letter, so it is doubled: "R&D.txt" becomes
        // "R&&D.txt" and shows as R&D.txt.
        auto *action = new QAction(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")), m_parent);
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { ItemClick(i); });
        m_parent->insertAction(before, action);
        m_entryActions.append(action);
    }
    if (!items.isEmpty()) {
        QAction *separator = new QAction(m_parent);
        separator->setSeparator(true);
        m_parent->insertAction(before, separator);
        m_entryActions.append(separator);
    }
}

void TadpMRU::ItemClick(int index)
{
    if (index < 0 || index >= m_files.Items().size())
        return;
    // A copy, not a reference: OnClick may change the list, which would leave a reference into it
    // dangling.
    const QString name = m_files.Items()[index];
    if (OnClick)
        OnClick(name);
    m_files.MoveToFront(name);
}

} // namespace lumidor

#include "moc_mru.cpp"
