#pragma once

// The recent documents (program/recent_files.h) under the File menu's "&Reopen" entry: one entry
// per name, most recent first, then a separator and the fixed "&Reset"; rebuilt whenever the list
// changes. A click hands the name to OnClick, after which the name goes first in the list.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace lumidor {

class TRecentFiles;

class TadpMRU : public QObject
{
    Q_OBJECT

public:
    // `files` outlives this menu.
    explicit TadpMRU(TRecentFiles &files, QObject *owner = nullptr);

    const QStringList &Items() const;

    bool ShowFullPath() const { return m_showFullPath; }
    void SetShowFullPath(bool value);
    // The menu the entries are shown in; its last action (the fixed "&Reset") stays last.
    QMenu *ParentMenuItem() const { return m_parent; }
    void SetParentMenuItem(QMenu *menu);
    std::function<void(const QString &fileName)> OnClick;

    void RebuildMenu();
    // The shared handler of the entries: the entry at `index` (0 = first).
    void ItemClick(int index);

private:
    TRecentFiles &m_files;
    bool m_showFullPath = true;
    QPointer<QMenu> m_parent;
    QList<QAction *> m_entryActions;
};

} // namespace lumidor
