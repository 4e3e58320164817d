#pragma once

// One HTTP download that never blocks its thread and never grows without bound: the body is
// kept in memory or written to a file as it arrives, the fetch ends by a total deadline and/or
// after a span without any byte, and at most a given number of bytes is taken (the rest is
// never read). It can be aborted at any time; a file it was writing is then removed. A file
// is written beside its target and takes the target's place only when its owner commits it
// (after checking it), so a target that already exists stays as it was until then. Every
// request carries the agent name "MyApp", asks the server itself (no cache) and uses the
// system's proxy configuration (never for this computer itself).

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace lumidor {

class TPartFile;

struct TFetchLimits
{
    // The fetch fails when it has not ended this long after its start (zero: no such bound).
    std::chrono::milliseconds Total{0};
    // The fetch fails when no byte arrives for this long (zero: no such bound).
    std::chrono::milliseconds Stall{0};
    // At most this many body bytes are taken (negative: no bound).
    qint64 MaxBytes = -1;
    // Past MaxBytes the fetch ends well with the bytes up to the bound (true) or fails (false).
    bool CutAtMaxBytes = false;
};

enum class TFetchStatus
{
    Running,
    Done,
    Failed,      // no answer, an HTTP error status or a broken connection
    TimedOut,    // a deadline passed
    TooLarge,    // more than MaxBytes (and not cut)
    WriteFailed, // the target file could not be written
    Aborted,
};

class THttpFetch : public QObject
{
    Q_OBJECT

public:
    THttpFetch(const QUrl &url, const TFetchLimits &limits, QObject *parent = nullptr);
    // A fetch still running is aborted.
    ~THttpFetch() override;

    // Writes the body to a new file beside `fileName` instead of keeping it; set before Start.
    // When the fetch ends Done that file waits (PartFile) for CommitFile or DiscardFile;
    // anything else removes it. `fileName` itself is not touched before CommitFile.
    void SetTargetFile(const QString &fileName);
    // The file holding the body of a fetch that ended Done (empty when there is none).
    QString PartFile() const;
    // Puts that file in the target's place in one step (a target that existed keeps its
    // permissions). False, with ErrorText, when that fails: the file is then removed and the
    // target is as it was.
    bool CommitFile();
    // Removes that file; the target stays as it was. Also done when this object goes.
    void DiscardFile();
    void Start();
    // Stops at once; Finished is not emitted.
    void Abort();

    TFetchStatus Status() const { return m_status; }
    bool Running() const { return m_status == TFetchStatus::Running; }
    // The body (memory only), up to MaxBytes.
    const QByteArray &Body() const { return m_body; }
    // True when the body was cut at MaxBytes.
    bool Cut() const { return m_cut; }
    qint64 Received() const { return m_received; }
    // Why it did not end Done (the server's own words made printable).
    QString ErrorText() const { return m_error; }
    QUrl Url() const { return m_url; }

signals:
    // Body bytes so far and the announced total (-1 when none was announced).
    void Progress(qint64 received, qint64 total);
    // Once, after the fetch ended by itself (delivered from the event loop, never from inside
    // a call of this object).
    void Finished();

private:
    void Take();
    void Headers();
    void ReplyFinished();
    void End(TFetchStatus status, const QString &error = QString());

    QUrl m_url;
    TFetchLimits m_limits;
    TFetchStatus m_status = TFetchStatus::Running;
    QString m_error;
    QString m_targetFile;
    std::unique_ptr<TPartFile> m_file;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_total = nullptr;
    QTimer *m_stall = nullptr;
    QByteArray m_body;
    qint64 m_received = 0;
    qint64 m_announced = -1;
    bool m_cut = false;
    bool m_started = false;
};

} // namespace lumidor
