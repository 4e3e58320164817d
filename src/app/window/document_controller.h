#pragma once

// The house document as the main window shows it: the file dialogs the document asks for, the
// caption, the recent-files list under the Reopen menu, the page control hidden while the house
// is replaced, and the Close command's tag. What is opened, saved and closed, the change question
// and what the recent list holds are the program's document's (program/house_document.h). It
// reaches the window only through IDocumentHost. Main thread only.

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

class TDocumentController final : private IDocumentFilePicker
{
public:
    static inline const QString ApplicationTitle = QStringLiteral("Lumidor");

    // The document's file dialogs are this controller's from now on.
    TDocumentController(IDocumentHost &host, THouseDocument &document, QString dataFolder);
    ~TDocumentController() override;
    TDocumentController(const TDocumentController &) = delete;
    TDocumentController &operator=(const TDocumentController &) = delete;

    // The recent-files list shown under the Reopen menu.
    void CreateRecentFiles(QMenu *reopen, QWidget *owner);
    void FreeRecentFiles();
    TadpMRU *MRU() const { return m_mru; }

    THouseDocument &Document() const { return m_document; }
    // The Close command: the document's, its result shown as the command's tag.
    bool CloseActionExecute();

    // The title, the document's name and its change mark.
    QString Caption() const;

private:
    QString PickFileToOpen() override;
    QString PickFileToSave(const QString &title) override;
    void UpdateCaption();

    IDocumentHost &m_host;
    THouseDocument &m_document;
    QString m_dataFolder;
    TadpMRU *m_mru = nullptr;
    QMetaObject::Connection m_connections[4];
};

} // namespace lumidor
