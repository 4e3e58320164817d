#include "app/window/mru.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <limits>

namespace lumidor {

TadpMRU::TadpMRU(QObject *owner) : QObject(owner) {}

TadpMRU::~TadpMRU()
{
    try {
        SaveToRegistry();
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Saving the recent files failed: ") + ExceptionText(e));
    }
}

void TadpMRU::SetMaxItems(int value)
{
    if (value == m_maxItems)
        return;
    if (value < 1) {
        m_maxItems = 1;
        return;
    }
    if (value == std::numeric_limits<int>::max()) {
        m_maxItems = value - 1;
        return;
    }
    m_maxItems = value;
    bool shortened = false;
    while (m_items.size() > m_maxItems) {
        m_items.removeLast();
        shortened = true;
    }
    if (shortened)
        Changed();
}

void TadpMRU::SetShowFullPath(bool value)
{
    if (value == m_showFullPath)
        return;
    m_showFullPath = value;
    RebuildMenu();
}

void TadpMRU::SetRegistryPath(const QString &path)
{
    if (path == m_registryPath)
        return;
    m_registryPath = path;
    LoadFromRegistry();
}

void TadpMRU::SetParentMenuItem(QMenu *menu)
{
    if (menu == m_parent)
        return;
    m_parent = menu;
    RebuildMenu();
}

void TadpMRU::AddItem(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    m_items.removeAll(fileName);
    m_items.prepend(fileName);
    while (m_items.size() > m_maxItems)
        m_items.removeLast();
    Changed();
}

bool TadpMRU::RemoveItem(const QString &fileName)
{
    const bool removed = m_items.removeAll(fileName) > 0;
    if (removed)
        Changed();
    return removed;
}

void TadpMRU::Clear()
{
    m_items.clear();
    Changed();
}

void TadpMRU::LoadFromRegistry()
{
    if (m_registryPath.isEmpty() || !SettingsExist())
        return;
    TThreadRegistryIniFile &settings = Settings();
    const QStringList names = settings.ReadSection(m_registryPath);
    if (names.isEmpty())
        return; // no such key: the list stays as it was
    m_items.clear();
    for (int i = 1; i <= m_maxItems; ++i) {
        const auto entry = keys::Recent::Entry(m_registryPath, i);
        if (settings.Exists(entry))
            m_items.append(settings.Read(entry));
    }
    Changed();
}

void TadpMRU::SaveToRegistry() const
{
    if (m_registryPath.isEmpty() || !SettingsExist())
        return;
    TThreadRegistryIniFile &settings = Settings();
    for (int i = 1; settings.Exists(keys::Recent::Entry(m_registryPath, i)); ++i)
        settings.Delete(keys::Recent::Entry(m_registryPath, i));
    for (int i = 0; i < m_items.size(); ++i)
        settings.Write(keys::Recent::Entry(m_registryPath, i + 1), m_items[i]);
}

void TadpMRU::RebuildMenu()
{
    if (!m_parent)
        return;
    for (QAction *action : std::as_const(m_entryActions)) {
        // An entry may be the one being clicked: it goes once its signal has returned.
        m_parent->removeAction(action);
        action->deleteLater();
    }
    m_entryActions.clear();
    const QList<QAction *> fixed = m_parent->actions();
    QAction *before = fixed.isEmpty() ? nullptr : fixed.first();
    for (int i = 0; i < m_items.size(); ++i) {
        const QString shown = m_showFullPath ? m_items[i] : QFileInfo(m_items[i]).fileName();
        auto *action = new QAction(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")), m_parent);
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { ItemClick(i); });
        m_parent->insertAction(before, action);
        m_entryActions.append(action);
    }
    if (!m_items.isEmpty()) {
        QAction *separator = new QAction(m_parent);
        separator->setSeparator(true);
        m_parent->insertAction(before, separator);
        m_entryActions.append(separator);
    }
}

void TadpMRU::ItemClick(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const QString name = m_items[index];
    if (OnClick)
        OnClick(name);
    const qsizetype at = m_items.indexOf(name);
    if (at > 0) {
        m_items.move(at, 0);
        Changed();
    }
}

void TadpMRU::Changed()
{
    RebuildMenu();
}

} // namespace lumidor

#include "moc_mru.cpp"
