#pragma once

// The update dialog: the message of the check, the release notes (plain text) on request, and
// the download of the update archive with its progress. Two routes:
//   - installing ("Download"): the archive and its signature go into the data folder, the
//     button becomes "Upgrade" once they are verified, and accepting it ends the program,
//     which then installs the archive (only when the program can replace its own file and
//     knows the signing key);
//   - saving ("Download..."): the archive goes where the user chooses, for a manual
//     installation, verified the same way (an archive that fails is not kept).
// The fetching and checking happen in TUpdateDownload and THttpFetch; the dialog shows them.
// Cancel, Escape and closing end a running download at once (nothing partial stays).

#include "program/update_check.h"
#include "program/update_download.h"

#include "platform/ui/dialog_hook.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QLabel;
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
    // The version on offer and the running one; the build's key.
    QString OfferedVersion;
    QString CurrentVersion;
    QByteArray PublicKey;
    TFetchLimits NotesLimits = ReleaseNotesLimits();
    TFetchLimits SignatureLimits = TUpdateDownloadOptions::DefaultSignatureLimits();
    TFetchLimits ArchiveLimits = TUpdateDownloadOptions::DefaultArchiveLimits();
};

class TUpdateBox : public QDialog
{
    Q_OBJECT

public:
    static inline const QString ReleaseNotesFailedText =
        QStringLiteral("Downloading the release notes failed, please check your Internet connection.");
    static inline const QString SavedText = QStringLiteral("Downloading finished, please install manually");
    static inline const QString SavedNotVerifiedText =
        QStringLiteral("The archive could not be verified and was not kept");
    // Followed by the reason (a signed archive the installer would refuse).
    static inline const QString NotInstallableText = QStringLiteral("The downloaded update cannot be installed: ");
    static inline const QString SavedUnverifiableText =
        QStringLiteral("Downloading finished, but this build cannot verify the archive: install it only from "
                       "a source you trust");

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
    // The archive download runs.
    bool Downloading() const { return m_download != nullptr; }
    // The verified archive waits for "Upgrade" (the dialog then closes only by it).
    bool UpgradeOffered() const { return m_upgradeOffered; }

    // Cancel, Escape and closing: a running download ends at once, its partial file removed.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FetchReleaseNotes();
    void StartDownload(const QString &archiveFile, const QString &signatureFile);
    void Downloaded(TUpdateDownloadOutcome outcome, const QString &reason);

    TUpdateBoxOptions m_options;
    QPointer<THttpFetch> m_notes;
    QPointer<TUpdateDownload> m_download;
    bool m_notesDone = false;
    bool m_upgradeOffered = false;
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
