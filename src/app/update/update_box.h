#pragma once

// The update dialog: the message of the check, the release notes (plain text) on request, and
// the download of the update archive with its progress. Two routes:
//   - installing ("Download"): the archive and its signature go into the data folder, the
//     button becomes "Upgrade", and accepting it ends the program, which then installs the
//     archive (only when the program can replace its own file and knows the signing key);
//   - saving ("Download..."): the archive goes where the user chooses, for a manual
//     installation.

#include "platform/ui/dialog_hook.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QFile;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace lumidor {

enum class TUpdateRoute
{
    Install,
    Save,
};

struct TUpdateBoxOptions
{
    QUrl BaseUrl;
    TUpdateRoute Route = TUpdateRoute::Save;
    // Install route: where the archive and its signature go.
    QString DownloadFolder;
    // Save route: the folder the save dialog starts in.
    QString SaveFolder;
};

class TUpdateBox : public QDialog
{
    Q_OBJECT

public:
    static inline const QString ReleaseNotesFailedText =
        QStringLiteral("Downloading the release notes failed, please check your Internet connection.");

    TUpdateBox(const QString &message, bool downloadEnabled, TUpdateBoxOptions options,
               QWidget *parent = nullptr);
    ~TUpdateBox() override;

    // "Downloading: 3KB/10KB" (whole KB rounded up), or without a total when it is unknown.
    static QString ProgressText(qint64 received, qint64 total);

    QLabel *lblUpdate = nullptr;
    QProgressBar *pbDownload = nullptr;
    QPushButton *cmdReleaseNotes = nullptr;
    QLabel *lblProgress = nullptr;
    QPushButton *cmdDownload = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPlainTextEdit *memReleaseNotes = nullptr;

    void cmdReleaseNotesClick();
    void cmdDownloadClick();
    // True once the release notes have arrived or failed.
    bool ReleaseNotesDone() const { return m_notesDone; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FetchReleaseNotes();
    // Downloads the archive (and, to install, its signature) to `archiveFile`; `done` gets
    // whether every part arrived whole.
    void Download(const QString &archiveFile, bool withSignature, std::function<void(bool)> done);
    void DownloadOne(const QUrl &url, const QString &fileName, bool showProgress,
                     std::function<void(bool)> done);
    void SetBusy(bool busy);

    TUpdateBoxOptions m_options;
    QNetworkAccessManager *m_network = nullptr;
    bool m_notesDone = false;
    bool m_busy = false;
};

// The one update dialog while it exists, else nullptr.
TUpdateBox *UpdateBox();

// One update dialog as ShowUpdateBox was asked for it.
struct TUpdateBoxRequest
{
    QString Message;
    bool DownloadEnabled = false;
};

// How tests answer the update dialog without showing it (the answer is its modal result).
TDialogHook<TUpdateBoxRequest, int> &UpdateBoxHook();

// Opens the update dialog (or brings the open one forward). Returns true when the user accepted
// an "Upgrade" (the caller then ends the program and installs the archive).
bool ShowUpdateBox(const QString &message, bool downloadEnabled, const TUpdateBoxOptions &options,
                   QWidget *parent);

} // namespace lumidor
