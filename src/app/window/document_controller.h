#pragma once

// The house document as the main window offers it: the New, Open, Save, Save as and Close
// commands with their file dialogs and the change question, the caption, the recent-files list,
// and the page control hidden while the house is replaced. The document itself (the house, its
// file, its change mark, reading and writing it) is the program's (program/house_document.h).
// It reaches the window only through IDocumentHost. Main thread only.

#include "program/house_document.h"

#include <QString>

class QMenu;
class QWidget;

namespace lumidor {

class TadpMRU;
class THousePageControl;

class IDocumentHost
{
public:
    virtual ~IDocumentHost() = default;
    // nullptr before the page control exists and after it has gone.
    virtual THousePageControl *PageControl() const = 0;
    // The window: owner of the dialogs, holder of the caption.
    virtual QWidget *Window() = 0;
    // The change mark changed (Save's enabling).
    virtual void ModifiedChanged() = 0;
    // The Close command's result tag: 0 closed, 2 cancelled.
    virtual void SetCloseTag(int tag) = 0;
};

class TDocumentController
{
public:
    static inline const QString ApplicationTitle = QStringLiteral("Lumidor");

    TDocumentController(IDocumentHost &host, THouseDocument &document, QString dataFolder);
    ~TDocumentController();
    TDocumentController(const TDocumentController &) = delete;
    TDocumentController &operator=(const TDocumentController &) = delete;

    // The recent-files list under the Reopen menu (loaded now, written back when this goes).
    void CreateRecentFiles(QMenu *reopen, QWidget *owner);
    // Writes the list back and frees it.
    void FreeRecentFiles();
    TadpMRU *MRU() const { return m_mru; }

    THouseDocument &Document() const { return m_document; }
    bool Modified() const { return m_document.Modified(); }
    bool Loading() const { return m_document.Loading(); }
    void SetModified(bool value) { m_document.SetModified(value); }
    void ForceModified() { m_document.ForceModified(); }

    // False when the user cancels.
    bool QuerySaveChanges();
    void CloseHouse() { m_document.Close(); }
    bool OpenHouseFile(bool showErrors) { return m_document.Open(showErrors); }
    bool SaveHouseFile(const QString &fileName) { return m_document.Save(fileName); }
    void OpenRecentFile(const QString &fileName);
    // The action handlers; the Boolean ones say whether the document was saved or closed.
    void NewActionExecute();
    void OpenActionExecute();
    bool SaveActionExecute();
    bool SaveAsActionExecute();
    bool CloseActionExecute();

    // The title, the document's name and its change mark.
    QString Caption() const;

private:
    void UpdateCaption();

    IDocumentHost &m_host;
    THouseDocument &m_document;
    QString m_dataFolder;
    TadpMRU *m_mru = nullptr;
    QMetaObject::Connection m_connections[4];
};

} // namespace lumidor
