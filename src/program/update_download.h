#pragma once

// The download of an update archive, without a window: its signature first (small, with a
// deadline), then the archive into a file as it arrives (failing after a span without any byte
// and at once past the largest archive accepted), then the check that the signature is the
// build key's over the version on offer and the archive, and that this version is newer than
// the running one; on the route that installs it, also that the installer takes its contents.
// The archive arrives beside its place and takes it only once it has passed: nothing that
// failed or was refused stays on disk, a file it would have replaced stays as it was, and an
// abort at any time removes what was written.

#include "comm/http_fetch.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>

namespace lumidor {

struct TUpdateDownloadOptions
{
    QUrl BaseUrl;
    // Where the archive goes, and its signature (empty: the signature is not kept).
    QString ArchiveFile;
    QString SignatureFile;
    // What the signature must name, and the running program's version.
    QString OfferedVersion;
    QString CurrentVersion;
    // The build's key (empty: nothing can be verified; the archive is kept and said to be
    // unverified, or refused when `RequireKey`).
    QByteArray PublicKey;
    bool RequireKey = true;
    // The archive's entries are checked as the installer will (before the upgrade is offered).
    bool CheckContents = false;
    TFetchLimits SignatureLimits = DefaultSignatureLimits();
    TFetchLimits ArchiveLimits = DefaultArchiveLimits();

    // The signature within 30 seconds; at most 1 KiB.
    static TFetchLimits DefaultSignatureLimits(std::chrono::milliseconds total = std::chrono::seconds(30));
    // The archive fails after 30 seconds without a byte, and past the installer's limit.
    static TFetchLimits DefaultArchiveLimits(std::chrono::milliseconds stall = std::chrono::seconds(30));
};

enum class TUpdateDownloadOutcome
{
    Running,
    Verified,     // the archive is the key's, for the version on offer, which is newer
    NotVerified,  // refused (and removed)
    Unusable,     // verified, but not packed as the installer takes it (and removed)
    Unverifiable, // no key to check with: the archive is kept, unchecked
    Failed,       // not downloaded (nothing kept)
    Aborted,
};

class TUpdateDownload : public QObject
{
    Q_OBJECT

public:
    explicit TUpdateDownload(TUpdateDownloadOptions options, QObject *parent = nullptr);
    // A download still running is aborted.
    ~TUpdateDownload() override;

    void Start();
    // Stops at once and removes what was written; Finished is not emitted.
    void Abort();

    bool Running() const { return m_outcome == TUpdateDownloadOutcome::Running; }
    TUpdateDownloadOutcome Outcome() const { return m_outcome; }
    // Why it was refused or failed (for the log).
    QString Reason() const { return m_reason; }

signals:
    // The archive's bytes so far and its announced size (-1 unknown).
    void Progress(qint64 received, qint64 total);
    // The archive has arrived whole; its check follows.
    void ArchiveArrived();
    // Once, when the download has ended by itself (from the event loop).
    void Finished();

private:
    void SignatureFetched();
    void ArchiveFetched();
    void Checked();
    void End(TUpdateDownloadOutcome outcome, const QString &reason = QString());
    void RemoveFiles();

    TUpdateDownloadOptions m_options;
    TUpdateDownloadOutcome m_outcome = TUpdateDownloadOutcome::Running;
    QString m_reason;
    QByteArray m_signature;
    QPointer<THttpFetch> m_fetch;
    // The archive's fetch once it has arrived: its file waits beside its place to be checked.
    QPointer<THttpFetch> m_arrived;
    bool m_started = false;
    bool m_archiveWritten = false;
};

} // namespace lumidor
