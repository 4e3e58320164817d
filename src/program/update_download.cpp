/*
 * Downloads an update archive and, when a public key is set, first its detached signature, then
 * puts the archive in its place once the checks pass. The steps run one after another on fetch
 * signals: Start, SignatureFetched, ArchiveFetched, Checked, and each way out goes through End.
 * One fetch is active at a time in m_fetch; a completed archive moves to m_arrived, where it waits
 * as a part file until it is committed or discarded. An object serves one download: m_started is
 * never reset.
 */
#include "program/update_download.h"

#include "program/update_check.h"
#include "program/update_installer.h"

#include "comm/log.h"
#include "platform/whole_file.h"

#include <QFile>

namespace lumidor {

TFetchLimits TUpdateDownloadOptions::DefaultSignatureLimits(std::chrono::milliseconds total)
{
    // More than 1024 bytes is not taken as a signature; the fetch then does not end as Done and
    // the update counts as not verified.
    TFetchLimits limits;
    limits.Total = total;
    limits.MaxBytes = 1024;
    return limits;
}

TFetchLimits TUpdateDownloadOptions::DefaultArchiveLimits(std::chrono::milliseconds stall)
{
    // The argument bounds a stall, not the whole transfer: Total keeps its default, so the time a
    // big archive needs is not set here.
    TFetchLimits limits;
    limits.Stall = stall;
    limits.MaxBytes = MaxUpdateBytes;
    return limits;
}

TUpdateDownload::TUpdateDownload(TUpdateDownloadOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

TUpdateDownload::~TUpdateDownload()
{
    Abort();
}

void TUpdateDownload::Start()
{
    if (m_started)
        return;
    m_started = true;
    // Without a key there is no signature to fetch. RequireKey decides whether that ends the
    // download or lets it go on unverified.
    if (m_options.PublicKey.isEmpty()) {
        if (m_options.RequireKey) {
            End(TUpdateDownloadOutcome::NotVerified, QStringLiteral("the program has no update key"));
            return;
        }
        // Called directly with m_fetch still null, so it skips the signature part and goes
        // straight to the archive.
        SignatureFetched();
        return;
    }
    m_fetch = new THttpFetch(m_options.BaseUrl.resolved(QUrl(UpdateSignatureResource)),
                             m_options.SignatureLimits, this);
    connect(m_fetch, &THttpFetch::Finished, this, &TUpdateDownload::SignatureFetched);
    m_fetch->Start();
}

void TUpdateDownload::SignatureFetched()
{
    if (m_fetch) {
        const bool fetched = m_fetch->Status() == TFetchStatus::Done;
        // The body and error text are taken before the fetch is let go. It is released with
        // deleteLater because this slot runs inside its own Finished signal.
        m_signature = m_fetch->Body();
        const QString error = m_fetch->ErrorText();
        m_fetch->deleteLater();
        m_fetch = nullptr;
        if (!fetched) {
            End(TUpdateDownloadOutcome::NotVerified, QStringLiteral("the signature cannot be downloaded: ") + error);
            return;
        }
    }
    m_fetch = new THttpFetch(m_options.BaseUrl.resolved(QUrl(UpdateArchiveResource)), m_options.ArchiveLimits,
                             this);
    m_fetch->SetTargetFile(m_options.ArchiveFile);
    connect(m_fetch, &THttpFetch::Progress, this, &TUpdateDownload::Progress);
    connect(m_fetch, &THttpFetch::Finished, this, &TUpdateDownload::ArchiveFetched);
    m_fetch->Start();
}

void TUpdateDownload::ArchiveFetched()
{
    const TFetchStatus status = m_fetch->Status();
    const QString error = m_fetch->ErrorText();
    // m_fetch is still set here, so End aborts and releases it.
    if (status != TFetchStatus::Done) {
        End(TUpdateDownloadOutcome::Failed, error);
        return;
    }
    // Moved out of m_fetch so that End discards the part file instead of aborting a fetch that is
    // done.
    m_arrived = m_fetch;
    m_fetch = nullptr;
    emit ArchiveArrived();
    Checked();
}

// The arrived archive is checked where it waits and takes its place only when it passes.
void TUpdateDownload::Checked()
{
    if (!m_options.PublicKey.isEmpty()) {
        const std::optional<QByteArray> message =
            ReadSignedMessage(m_options.OfferedVersion, m_arrived->PartFile(), MaxUpdateBytes);
        if (!message) {
            End(TUpdateDownloadOutcome::Failed, QStringLiteral("the downloaded archive cannot be read"));
            return;
        }
        if (std::optional<QString> refused = CheckUpdate(m_options.OfferedVersion, m_options.CurrentVersion,
                                                         *message, m_signature, m_options.PublicKey)) {
            End(TUpdateDownloadOutcome::NotVerified, *refused);
            return;
        }
        if (m_options.CheckContents) {
            // The signed message is a prefix made from the offered version, followed by the
            // archive's bytes. The prefix is sliced off so that the contents check sees the
            // archive alone, and only after the signature has passed.
            const qsizetype prefix = UpdateSignedPrefix(m_options.OfferedVersion).size();
            if (std::optional<QString> refused = CheckUpdateArchive(QByteArrayView(*message).sliced(prefix))) {
                End(TUpdateDownloadOutcome::Unusable, *refused);
                return;
            }
        }
    }
    if (!m_arrived->CommitFile()) {
        End(TUpdateDownloadOutcome::Failed,
            QStringLiteral("the archive cannot be put in its place: ") + m_arrived->ErrorText());
        return;
    }
    // Set before the signature is written: if that write fails, RemoveFiles also takes away the
    // archive already in place.
    m_archiveWritten = true;
    // Without a key the archive stays in its place, but the outcome says that nothing vouches for
    // it.
    if (m_options.PublicKey.isEmpty()) {
        End(TUpdateDownloadOutcome::Unverifiable, QStringLiteral("the program has no update key"));
        return;
    }
    if (!m_options.SignatureFile.isEmpty()) {
        if (!WriteWholeFile(m_options.SignatureFile, m_signature)) {
            End(TUpdateDownloadOutcome::Failed, QStringLiteral("the signature cannot be written"));
            return;
        }
    }
    End(TUpdateDownloadOutcome::Verified);
}

void TUpdateDownload::RemoveFiles()
{
    // An archive that has not taken its place goes with its fetch; one that has is removed
    // only when what follows it failed (only the installing route writes anything after it,
    // into its own folder).
    if (m_archiveWritten)
        QFile::remove(m_options.ArchiveFile);
}

void TUpdateDownload::End(TUpdateDownloadOutcome outcome, const QString &reason)
{
    // The first outcome stands. The destructor also comes through here, and without this check its
    // Abort would delete the archive of a finished download.
    if (!Running())
        return;
    m_outcome = outcome;
    m_reason = reason;
    if (m_fetch) {
        m_fetch->Abort(); // a partial archive goes with it
        m_fetch->deleteLater();
        m_fetch = nullptr;
    }
    if (m_arrived) {
        m_arrived->DiscardFile(); // nothing when it has taken its place
        m_arrived->deleteLater();
        m_arrived = nullptr;
    }
    switch (outcome) {
    case TUpdateDownloadOutcome::NotVerified:
        AddToLog(QStringLiteral("The downloaded update could not be verified: ") + reason);
        RemoveFiles();
        break;
    case TUpdateDownloadOutcome::Unusable:
        AddToLog(QStringLiteral("The downloaded update cannot be installed: ") + reason);
        RemoveFiles();
        break;
    case TUpdateDownloadOutcome::Failed:
        AddToLog(QStringLiteral("Downloading the update failed: ") + reason);
        RemoveFiles();
        break;
    case TUpdateDownloadOutcome::Aborted:
        RemoveFiles();
        // An abort emits no Finished; whoever aborts must not wait for it.
        return;
    default:
        break;
    }
    // Queued because End can run inside Start, before the caller has control back. With this
    // object as context, the call is dropped if it is destroyed first.
    QMetaObject::invokeMethod(this, [this] { emit Finished(); }, Qt::QueuedConnection);
}

void TUpdateDownload::Abort()
{
    if (!m_started) {
        // Marked as started so that a later Start does nothing.
        m_started = true;
        m_outcome = TUpdateDownloadOutcome::Aborted;
        return;
    }
    End(TUpdateDownloadOutcome::Aborted);
}

} // namespace lumidor

#include "moc_update_download.cpp"
