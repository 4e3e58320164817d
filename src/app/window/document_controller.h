#pragma once

// The house document as the main window edits it: new, open, save, save as and close, the
// change mark and the change question, the caption, the recent-files list and "Last opened
// file". It reaches the window, the controller object and the image builder only through
// IDocumentHost. Main thread only.

#include <QString>

class QMenu;
class QWidget;

namespace lumidor {

class TadpMRU;
class THousePageControl;
class TX10_Gateway;

class IDocumentHost
{
public:
    virtual ~IDocumentHost() = default;
    // nullptr before the page control exists and after it has gone.
    virtual THousePageControl *PageControl() const = 0;
    virtual TX10_Gateway *Gateway() const = 0;
    // The window: owner of the dialogs, holder of the caption.
    virtual QWidget *Window() = 0;
    virtual void StopRunningShownPCMacros() = 0;
    virtual void CheckSync() = 0;
    virtual void TimersChanged() = 0;
    virtual void EstimateStates() = 0;
    virtual void RefreshDevices() = 0;
    virtual void UpdateGrammar() = 0;
    // The change mark changed (Save's enabling).
    virtual void ModifiedChanged() = 0;
    // The Close command's result tag: 0 closed, 2 cancelled.
    virtual void SetCloseTag(int tag) = 0;
};

class TDocumentController
{
public:
    static inline const QString ApplicationTitle = QStringLiteral("Lumidor");

    TDocumentController(IDocumentHost &host, QString dataFolder);
    ~TDocumentController();
    TDocumentController(const TDocumentController &) = delete;
    TDocumentController &operator=(const TDocumentController &) = delete;

    // The recent-files list under the Reopen menu (loaded now, written back when this goes).
    void CreateRecentFiles(QMenu *reopen, QWidget *owner);
    // Writes the list back and frees it.
    void FreeRecentFiles();
    TadpMRU *MRU() const { return m_mru; }

    bool Modified() const { return m_modified; }
    bool Loading() const { return m_loading; }
    void SetModified(bool value);
    // Sets the change mark even while a document is read.
    void ForceModified();
    void SetPicturesRenamed() { m_picturesRenamed = true; }

    // False when the user cancels.
    bool QuerySaveChanges();
    void CloseHouse();
    bool OpenHouseFile(bool showErrors);
    bool SaveHouseFile(const QString &fileName);
    void OpenRecentFile(const QString &fileName);
    // The action handlers; the Boolean ones say whether the document was saved or closed.
    void NewActionExecute();
    void OpenActionExecute();
    bool SaveActionExecute();
    bool SaveAsActionExecute();
    bool CloseActionExecute();

    // The title, the document's name and its change mark.
    QString Caption() const;

    // "Last opened file".
    static QString LastOpenedFile();
    static void SetLastOpenedFile(const QString &fileName);

private:
    bool DocumentMode() const;
    void UpdateCaption();

    IDocumentHost &m_host;
    QString m_dataFolder;
    TadpMRU *m_mru = nullptr;
    bool m_loading = false;
    bool m_modified = false;
    bool m_picturesRenamed = false;
    QString m_documentName; // the caption's file name
};

} // namespace lumidor
