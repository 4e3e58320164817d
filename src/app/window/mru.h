#pragma once

// The recent-files list under the File menu's "&Reopen" entry: most recent first, at most
// MaxItems entries, kept in the settings section of its registry path as "MRU1" (most recent),
// "MRU2", ... Loaded when the registry path is set, written back when the list goes.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace lumidor {

class TadpMRU : public QObject
{
    Q_OBJECT

public:
    explicit TadpMRU(QObject *owner = nullptr);
    // Writes the list back (SaveToRegistry).
    ~TadpMRU() override;

    const QStringList &Items() const { return m_items; }

    int MaxItems() const { return m_maxItems; }
    void SetMaxItems(int value);
    bool ShowFullPath() const { return m_showFullPath; }
    void SetShowFullPath(bool value);
    // The settings section ("MRU"); setting a new one loads the list from it.
    QString RegistryPath() const { return m_registryPath; }
    void SetRegistryPath(const QString &path);
    // The menu the entries are shown in; its last action (the fixed "&Reset") stays last.
    QMenu *ParentMenuItem() const { return m_parent; }
    void SetParentMenuItem(QMenu *menu);
    std::function<void(const QString &fileName)> OnClick;

    void AddItem(const QString &fileName);
    bool RemoveItem(const QString &fileName);
    void Clear();
    void LoadFromRegistry();
    void SaveToRegistry() const;
    void RebuildMenu();
    // The shared handler of the entries: the entry at `index` (0 = first).
    void ItemClick(int index);

private:
    void Changed();

    QStringList m_items;
    int m_maxItems = 3;
    bool m_showFullPath = true;
    QString m_registryPath;
    QPointer<QMenu> m_parent;
    QList<QAction *> m_entryActions;
};

} // namespace lumidor
