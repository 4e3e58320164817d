/*
 * Keeps a list of file names, newest first, and mirrors it in numbered settings entries. Naming a
 * section loads the list from it; later changes stay in memory until Save runs, at the latest in
 * the destructor. Adding and moving keep the order, and Changed tells listeners to read the list
 * again. Without a section or settings, loading and saving do nothing.
 */
#include "program/recent_files.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"

#include <limits>

namespace lumidor {

TRecentFiles::~TRecentFiles()
{
    // A std::exception leaving the destructor would end the program, so it stops here as a log
    // line.
    try {
        Save();
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Saving the recent files failed: ") + ExceptionText(e));
    }
}

void TRecentFiles::SetMaxItems(int value)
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
        emit Changed();
}

void TRecentFiles::SetSection(const QString &section)
{
    if (section == m_section)
        return;
    m_section = section;
    Load();
}

void TRecentFiles::AddItem(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    m_items.removeAll(fileName);
    m_items.prepend(fileName);
    // With a limit of 3 and A, B, C listed, adding D gives D, A, B; adding C gives C, A, B and
    // drops nothing.
    while (m_items.size() > m_maxItems)
        m_items.removeLast();
    emit Changed();
}

bool TRecentFiles::RemoveItem(const QString &fileName)
{
    const bool removed = m_items.removeAll(fileName) > 0;
    if (removed)
        emit Changed();
    return removed;
}

void TRecentFiles::Clear()
{
    m_items.clear();
    emit Changed();
}

void TRecentFiles::MoveToFront(const QString &fileName)
{
    const qsizetype at = m_items.indexOf(fileName);
    // Position 0 is already in front and -1 means not listed; neither emits Changed.
    if (at > 0) {
        m_items.move(at, 0);
        emit Changed();
    }
}

void TRecentFiles::Load()
{
    if (m_section.isEmpty() || !SettingsExist())
        return;
    TThreadRegistryIniFile &settings = Settings();
    if (settings.ReadSection(m_section).isEmpty())
        return; // no such section: the list stays as it was
    m_items.clear();
    for (int i = 1; i <= m_maxItems; ++i) {
        const auto entry = keys::Recent::Entry(m_section, i);
        if (settings.Exists(entry))
            m_items.append(settings.Read(entry));
    }
    emit Changed();
}

void TRecentFiles::Save() const
{
    if (m_section.isEmpty() || !SettingsExist())
        return;
    TThreadRegistryIniFile &settings = Settings();
    // Runs to the first missing number, not to m_maxItems, so a longer list saved earlier leaves
    // no tail behind.
    for (int i = 1; settings.Exists(keys::Recent::Entry(m_section, i)); ++i)
        settings.Delete(keys::Recent::Entry(m_section, i));
    for (int i = 0; i < m_items.size(); ++i)
        settings.Write(keys::Recent::Entry(m_section, i + 1), m_items[i]);
}

} // namespace lumidor

#include "moc_recent_files.cpp"
