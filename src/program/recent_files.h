#pragma once

// The recent documents: most recent first, at most MaxItems names, kept in a settings section as
// "MRU1" (the most recent), "MRU2", ... Loaded when the section is set, written back when the
// list goes. The house document decides what is added and removed (house_document.h); the
// window's Reopen menu shows the list and follows Changed. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

namespace lumidor {

class TRecentFiles final : public QObject
{
    Q_OBJECT

public:
    TRecentFiles() = default;
    // Writes the list back.
    ~TRecentFiles() override;
    TRecentFiles(const TRecentFiles &) = delete;
    TRecentFiles &operator=(const TRecentFiles &) = delete;

    const QStringList &Items() const { return m_items; }

    int MaxItems() const { return m_maxItems; }
    // Below 1 gives 1 and the largest int one less, both leaving the list as it is; any other
    // value shortens the list to fit.
    void SetMaxItems(int value);
    // The settings section; a new one loads the list from it.
    QString Section() const { return m_section; }
    void SetSection(const QString &section);

    // An empty name is ignored; a name already listed moves to the front.
    void AddItem(const QString &fileName);
    // True when the name was listed.
    bool RemoveItem(const QString &fileName);
    void Clear();
    // A listed name goes to the front (an entry the user chose); others are ignored.
    void MoveToFront(const QString &fileName);
    // A section that holds nothing leaves the list as it was.
    void Load();
    void Save() const;

signals:
    void Changed();

private:
    QStringList m_items;
    int m_maxItems = 3;
    QString m_section;
};

} // namespace lumidor
