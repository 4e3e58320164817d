/*
 * Shows an update message with its release notes, downloads the archive and reports the result.
 * The notes are fetched as soon as the dialog is built; the archive waits for a click, which leads
 * through StartDownload to Downloaded. The Install route uses a fixed folder and, once the archive
 * is verified, turns the button into "Upgrade", which accepts the dialog. The other route asks
 * where to save and ends with a text. ShowUpdateBox runs the dialog modally and brings an open one
 * forward instead of making a second.
 */
#include "app/update/update_box.h"

#include "program/update_check.h"
#include "program/update_installer.h"

#include "comm/log.h"
#include "comm/services.h"
#include "platform/ui/file_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumidor {

namespace {

// The dialog that is open now, or nullptr: set by the constructor, cleared by the destructor and
// read through UpdateBox().
TUpdateBox *g_updateBox = nullptr;

qint64 WholeKB(qint64 bytes)
{
    // Rounds up, so that a started kilobyte counts: 0 gives 0, 1 and 1024 give 1, 1025 gives 2.
    return (bytes + 1023) / 1024;
}

} // namespace

TUpdateBox::TUpdateBox(const QString &message, bool downloadEnabled, TUpdateBoxOptions options,
                       QWidget *parent)
    : QDialog(parent), m_options(std::move(options))
{
    g_updateBox = this;
    setWindowTitle(QStringLiteral("Update"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    lblUpdate = new QLabel(message, this);
    lblUpdate->setTextFormat(Qt::PlainText);
    pbDownload = new QProgressBar(this);
    pbDownload->setTextVisible(false);
    // A range of 0 to 0 would make Qt show a moving busy bar; 0 to 1 with value 0 shows an empty
    // one.
    pbDownload->setRange(0, 1);
    pbDownload->setValue(0);
    cmdReleaseNotes = new QPushButton(QStringLiteral("Show release notes..."), this);
    lblProgress = new QLabel(this);
    lblProgress->setTextFormat(Qt::PlainText);
    cmdDownload = new QPushButton(m_options.Route == TUpdateRoute::Install ? QStringLiteral("Download")
                                                                           : QStringLiteral("Download..."),
                                  this);
    cmdDownload->setDefault(true);
    cmdDownload->setMinimumWidth(100);
    cmdDownload->setEnabled(downloadEnabled);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    memReleaseNotes = new QPlainTextEdit(this);
    memReleaseNotes->setReadOnly(true);
    memReleaseNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memReleaseNotes->setPlainText(QStringLiteral("Loading..."));
    memReleaseNotes->hide();
    // While the notes have the focus their keys go to the text field first; the filter lets the
    // dialog see Escape there.
    memReleaseNotes->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdReleaseNotes);
    buttons->addWidget(lblProgress, 1);
    buttons->addWidget(cmdDownload);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblUpdate);
    layout->addWidget(pbDownload);
    layout->addLayout(buttons);
    layout->addWidget(memReleaseNotes, 1);

    connect(cmdReleaseNotes, &QPushButton::clicked, this, &TUpdateBox::cmdReleaseNotesClick);
    connect(cmdDownload, &QPushButton::clicked, this, &TUpdateBox::cmdDownloadClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    cmdCancel->setFocus();

    // Comes last because the handler of the fetch writes to memReleaseNotes, which must exist by
    // then.
    FetchReleaseNotes();
}

TUpdateBox::~TUpdateBox()
{
    // Fetches still running end here, while the dialog is whole; a partial archive goes.
    delete m_download.data();
    delete m_notes.data();
    // Cleared only by the dialog it points to, so that destroying one box cannot make the program
    // forget another.
    if (g_updateBox == this)
        g_updateBox = nullptr;
}

QString TUpdateBox::ProgressText(qint64 received, qint64 total)
{
    QString text =
        QStringLiteral("Downloading: ") + QString::number(WholeKB(received)) + QStringLiteral("KB");
    // A negative total means that the size is not known, and it is left out. 1500 of 4096 bytes
    // reads "Downloading: 2KB/4KB", and 0 with -1 reads "Downloading: 0KB".
    if (total >= 0)
        text += QLatin1Char('/') + QString::number(WholeKB(total)) + QStringLiteral("KB");
    return text;
}

void TUpdateBox::FetchReleaseNotes()
{
    const QUrl &base = m_options.BaseUrl;
    // A base that is invalid or relative cannot be resolved to a full address; the fetch is then
    // given an empty one.
    m_notes = new THttpFetch(base.isValid() && !base.isRelative() ? base.resolved(QUrl(ReleaseNotesResource))
                                                                  : QUrl(),
                             m_options.NotesLimits, this);
    connect(m_notes, &THttpFetch::Finished, this, [this] {
        // Shown as plain text whatever it holds, all of it decoded (a zero byte ends nothing: it
        // shows as "\x00", as the other control characters show), and no more than a person
        // reads (so that it shows at once).
        if (m_notes->Status() == TFetchStatus::Done)
            memReleaseNotes->setPlainText(
                ShownReleaseNotes(QString::fromUtf8(m_notes->Body()), m_notes->Cut()));
        else
            memReleaseNotes->setPlainText(ReleaseNotesFailedText);
        // The fetch is still sending its signal here, so it must not be deleted directly;
        // deleteLater waits for the event loop.
        m_notes->deleteLater();
        m_notesDone = true;
    });
    // Started after connecting, so that even an immediate end reaches the handler.
    m_notes->Start();
}

void TUpdateBox::cmdReleaseNotesClick()
{
    // isHidden tells whether the field itself was hidden, whatever the state of the dialog around
    // it.
    if (memReleaseNotes->isHidden()) {
        memReleaseNotes->show();
        cmdReleaseNotes->setText(QStringLiteral("Hide release notes..."));
    } else {
        memReleaseNotes->hide();
        cmdReleaseNotes->setText(QStringLiteral("Show release notes..."));
    }
}

void TUpdateBox::cmdDownloadClick()
{
    // m_download is set while a download runs; Downloaded clears it, which makes another attempt
    // possible.
    if (m_download)
        return;
    if (m_options.Route == TUpdateRoute::Install) {
        if (m_upgradeOffered)
            return; // its modal result closes the dialog
        QDir().mkpath(m_options.DownloadFolder);
        const QString archive = QDir(m_options.DownloadFolder).filePath(UpdateArchiveResource);
        // The signature is stored beside the archive under the same name with ".sig" added. The
        // manual route below passes an empty name instead.
        StartDownload(archive, archive + QStringLiteral(".sig"));
        return;
    }
    const QString chosen = GetSaveFileName(
        parentWidget(), QStringLiteral("Save ") + UpdateArchiveResource + QStringLiteral(" As"),
        QDir(m_options.SaveFolder).filePath(UpdateArchiveResource), QStringLiteral("Zip files (*.zip)"),
        QStringLiteral("zip"));
    // An empty name means that no file was chosen; the dialog stays as it was.
    if (chosen.isEmpty())
        return;
    StartDownload(chosen, QString());
}

void TUpdateBox::StartDownload(const QString &archiveFile, const QString &signatureFile)
{
    TUpdateDownloadOptions options;
    options.BaseUrl = m_options.BaseUrl;
    options.ArchiveFile = archiveFile;
    options.SignatureFile = signatureFile;
    options.OfferedVersion = m_options.OfferedVersion;
    options.CurrentVersion = m_options.CurrentVersion;
    options.PublicKey = m_options.PublicKey;
    // Only an archive for manual installation may be kept unchecked (and is said to be).
    options.RequireKey = m_options.Route == TUpdateRoute::Install;
    // The upgrade is offered only for an archive the installer will take.
    options.CheckContents = m_options.Route == TUpdateRoute::Install;
    options.SignatureLimits = m_options.SignatureLimits;
    options.ArchiveLimits = m_options.ArchiveLimits;
    m_download = new TUpdateDownload(std::move(options), this);
    connect(m_download, &TUpdateDownload::Progress, this, [this](qint64 received, qint64 total) {
        lblProgress->setText(ProgressText(received, total));
        // The bar counts whole kilobytes: 10240 of 40960 bytes gives range 40 and value 10.
        // Without a known total the received amount is the range too, so the bar stands full, and
        // the lower limit of 1 avoids Qt's busy bar.
        pbDownload->setRange(0, int(std::max<qint64>(1, total > 0 ? WholeKB(total) : WholeKB(received))));
        pbDownload->setValue(int(WholeKB(received)));
    });
    connect(m_download, &TUpdateDownload::ArchiveArrived, this, [this] {
        lblProgress->setText(QStringLiteral("Downloading finished"));
        pbDownload->setValue(pbDownload->maximum());
    });
    connect(m_download, &TUpdateDownload::Finished, this, [this] {
        // m_download empties itself when its object is destroyed, so the outcome is read only
        // while there is one; otherwise the download counts as aborted.
        if (m_download)
            Downloaded(m_download->Outcome(), m_download->Reason());
        else
            Downloaded(TUpdateDownloadOutcome::Aborted, QString());
    });
    // Stays disabled while the download runs; Downloaded decides whether it comes back.
    cmdDownload->setEnabled(false);
    lblProgress->setText(ProgressText(0, -1));
    // All three signals are connected and the texts set before the start, so nothing that happens
    // at once is lost or overwritten.
    m_download->Start();
}

// Takes the end of a download, good or bad, and sets the buttons and the text for the route in
// use.
void TUpdateBox::Downloaded(TUpdateDownloadOutcome outcome, const QString &reason)
{
    if (m_download) {
        // This runs inside the download's own Finished signal, hence deleteLater. The pointer is
        // cleared at once, so that reject and the next click no longer see a running download.
        m_download->deleteLater();
        m_download = nullptr;
    }
    if (m_options.Route == TUpdateRoute::Install) {
        if (outcome == TUpdateDownloadOutcome::Verified) {
            // The only way on is the upgrade.
            m_upgradeOffered = true;
            cmdCancel->setEnabled(false);
            cmdDownload->setEnabled(true);
            cmdDownload->setText(QStringLiteral("Upgrade"));
            // Without this a click on "Upgrade" would still reach cmdDownloadClick besides
            // accepting the dialog.
            disconnect(cmdDownload, &QPushButton::clicked, this, &TUpdateBox::cmdDownloadClick);
            connect(cmdDownload, &QPushButton::clicked, this, &QDialog::accept);
        } else if (outcome == TUpdateDownloadOutcome::NotVerified) {
            lblProgress->setText(UpdateNotVerifiedText);
        } else if (outcome == TUpdateDownloadOutcome::Unusable) {
            lblProgress->setText(NotInstallableText + reason);
        } else {
            lblProgress->setText(QStringLiteral("Downloading failed"));
        }
        // After a failure on this route the download button stays disabled, and "Cancel" is the
        // way out.
        return;
    }
    // On the manual route a further download is allowed after success and failure alike, for
    // example to another file.
    cmdDownload->setEnabled(true);
    switch (outcome) {
    case TUpdateDownloadOutcome::Verified:
        lblProgress->setText(SavedText);
        break;
    case TUpdateDownloadOutcome::Unverifiable:
        lblProgress->setText(SavedUnverifiableText);
        break;
    case TUpdateDownloadOutcome::NotVerified:
        lblProgress->setText(SavedNotVerifiedText);
        break;
    default:
        lblProgress->setText(QStringLiteral("Downloading failed"));
        break;
    }
}

// "Cancel", Escape and the window's close button all arrive here. Returning without calling
// QDialog::reject keeps the dialog open, since QDialog ignores a close that leaves it visible.
void TUpdateBox::reject()
{
    // The verified archive is installed by "Upgrade" only: the dialog stays.
    if (m_upgradeOffered)
        return;
    if (m_download) {
        AddToLog(QStringLiteral("Downloading the update was cancelled"));
        delete m_download.data(); // stops at once; nothing partial stays
    }
    QDialog::reject();
}

bool TUpdateBox::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the release notes closes the dialog.
    if (watched == memReleaseNotes && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Calls the dialog's own reject, so a running download is cancelled here just as with
        // "Cancel".
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TUpdateBox *UpdateBox()
{
    return g_updateBox;
}

TDialogHook<TUpdateBoxRequest, int> &UpdateBoxHook()
{
    static TDialogHook<TUpdateBoxRequest, int> hook;
    return hook;
}

// Returns true only when the dialog was accepted, which on the Install route means that "Upgrade"
// was pressed. False also covers the case that a box was open already.
bool ShowUpdateBox(const QString &message, bool downloadEnabled, const TUpdateBoxOptions &options,
                   QWidget *parent)
{
    if (TUpdateBox *open = UpdateBox()) {
        // Hiding would end its modal loop: showing and raising brings it forward, texts kept.
        open->show();
        open->raise();
        open->activateWindow();
        return false;
    }
    // An answer from the hook takes the place of the dialog: no box is created and nothing is
    // fetched.
    if (std::optional<int> answer = UpdateBoxHook().Ask({message, downloadEnabled}))
        return *answer == QDialog::Accepted;
    // The parent may be destroyed during exec and take the box with it. QPointer then turns null,
    // and the delete below does nothing instead of freeing the box twice.
    QPointer<TUpdateBox> box = new TUpdateBox(message, downloadEnabled, options, parent);
    box->setWindowModality(Qt::ApplicationModal);
    const int result = box->exec();
    delete box.data();
    return result == QDialog::Accepted;
}

} // namespace lumidor

#include "moc_update_box.cpp"
