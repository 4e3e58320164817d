/*
 * Fetches one address over HTTP, into memory or into a file, within limits on size, total time and
 * silence. Start opens the part file and sends the request; the reply's signals then drive
 * Headers, Take and ReplyFinished on the object's thread. Each way out leads through End, where
 * the first status wins, the reply is let go and Finished is queued unless the fetch was aborted.
 * A body meant for a file goes to a hidden neighbour of the target and replaces it only when the
 * caller calls CommitFile after a Done.
 */
#include "comm/http_fetch.h"

#include "comm/services.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumidor {

namespace {

// The system's proxy configuration, except for this computer itself.
class TSystemProxyFactory final : public QNetworkProxyFactory
{
public:
    // Requests to localhost or a loopback address go direct, since a proxy would look for them on
    // its own machine. A host that is a name gives a null QHostAddress, which is not loopback, and
    // takes the system's proxy.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

// Error texts carry the server's own words (its status line): printable and short.
constexpr qsizetype kMaxErrorChars = 200;

// Call it right after the failed call, before anything else can overwrite errno.
QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// A body on its way into a file: a new hidden file in the target's folder (so that it can take
// the target's place by a rename, in one step), removed unless it is committed.
class TPartFile
{
public:
    explicit TPartFile(QString target) : m_target(std::move(target)) {}
    ~TPartFile() { Discard(); }
    TPartFile(const TPartFile &) = delete;
    TPartFile &operator=(const TPartFile &) = delete;

    // Creates the part file. On false, `error` is set and no part file is left behind.
    bool Open(QString &error)
    {
        // A link is followed, as a save file does: the file it names is the one replaced.
        if (const QFileInfo link(m_target); link.isSymLink())
            m_target = link.symLinkTarget();
        const QFileInfo target(m_target);
        // A target that exists keeps its permissions; a new one gets the usual ones.
        struct stat existing;
        const bool exists = ::stat(QFile::encodeName(m_target).constData(), &existing) == 0;
        // A name already taken leads to another random one, up to 100 times. Any other error would
        // only repeat itself, so it ends the loop.
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_name = target.absoluteDir().filePath(
                QLatin1Char('.') + target.fileName() + QLatin1Char('.') +
                QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".part"));
            // O_EXCL refuses a file that already exists, so nobody else's file is written over.
            // For an existing target the part starts at 0600, so it is not open to more users than
            // the target before fchmod runs; a new one gets 0666 less the umask.
            m_fd = ::open(QFile::encodeName(m_name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? 0600 : 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0) {
            error = ErrnoText();
            // The last name tried may belong to someone else's file. Clearing it keeps Discard
            // from deleting that file.
            m_name.clear();
            return false;
        }
        // Sets the mode exactly, which open cannot do because of the umask. The mask drops the
        // file type bits of st_mode.
        if (exists && ::fchmod(m_fd, existing.st_mode & 07777) != 0) {
            error = ErrnoText();
            Discard();
            return false;
        }
        return true;
    }
    // Loops because write may take only part: of 1000 bytes it may accept 600, and the next pass
    // offers the other 400. A call interrupted by a signal is simply repeated.
    bool Write(const char *data, qint64 size, QString &error)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? ErrnoText() : QStringLiteral("nothing written");
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    // All of it on the disk, the file closed: it waits for Commit.
    bool Finish(QString &error)
    {
        // The data must reach the disk before the rename; otherwise a crash could leave the
        // target's name on an incomplete file.
        const bool synced = ::fsync(m_fd) == 0;
        if (!synced)
            error = ErrnoText();
        // Closes even after a failed sync, so the descriptor does not leak; the sync's error is
        // then the one reported.
        const bool closed = ::close(m_fd) == 0;
        if (synced && !closed)
            error = ErrnoText();
        // Marks the file as finished for Name and Commit, and keeps Discard from closing the
        // descriptor a second time.
        m_fd = -1;
        return synced && closed;
    }
    QString Name() const { return m_fd < 0 ? m_name : QString(); }
    bool Commit(QString &error)
    {
        // Refuses a file that is still being written, was never opened or has already been
        // committed.
        if (m_fd >= 0 || m_name.isEmpty()) {
            error = QStringLiteral("no file to commit");
            return false;
        }
        // Replaces the target in one step: a reader sees either the old file or the whole new one.
        if (::rename(QFile::encodeName(m_name).constData(), QFile::encodeName(m_target).constData()) != 0) {
            error = ErrnoText();
            Discard();
            return false;
        }
        // The file now lives under the target's name, so the destructor has nothing left to
        // remove.
        m_name.clear();
        return true;
    }
    void Discard()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (!m_name.isEmpty()) {
            ::unlink(QFile::encodeName(m_name).constData());
            m_name.clear();
        }
    }

private:
    QString m_target;
    // Not empty as long as a part file exists that this object has to remove.
    QString m_name;
    int m_fd = -1;
};

THttpFetch::THttpFetch(const QUrl &url, const TFetchLimits &limits, QObject *parent)
    : QObject(parent), m_url(url), m_limits(limits)
{
}

// Abort ends a running fetch without queueing Finished. DiscardFile then removes the part file of
// a completed fetch that was never committed.
THttpFetch::~THttpFetch()
{
    Abort();
    DiscardFile();
}

// Start reads the name once, so set it before. Without a name the body is collected in memory.
void THttpFetch::SetTargetFile(const QString &fileName)
{
    m_targetFile = fileName;
}

QString THttpFetch::PartFile() const
{
    return m_file && m_status == TFetchStatus::Done ? m_file->Name() : QString();
}

// Works once per fetch: the part file is given up whether or not the rename succeeds. A failure is
// told by the result and the error text, while the status stays Done.
bool THttpFetch::CommitFile()
{
    if (!m_file || m_status != TFetchStatus::Done) {
        m_error = QStringLiteral("no file to commit");
        return false;
    }
    QString error;
    const bool committed = m_file->Commit(error);
    m_file.reset();
    if (!committed)
        m_error = error;
    return committed;
}

void THttpFetch::DiscardFile()
{
    m_file.reset();
}

// Runs once; later calls do nothing. Failures found here are reported through Finished like all
// others, after Start has returned.
void THttpFetch::Start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_url.isValid() || m_url.isRelative()) {
        End(TFetchStatus::Failed, QStringLiteral("no valid address"));
        return;
    }
    if (!m_targetFile.isEmpty()) {
        // Opened before the request, so a folder that cannot be written to fails without any
        // network traffic.
        m_file = std::make_unique<TPartFile>(m_targetFile);
        QString error;
        if (!m_file->Open(error)) {
            End(TFetchStatus::WriteFailed, error);
            return;
        }
    }
    // A manager of its own: no connection is shared with another request.
    m_network = new QNetworkAccessManager(this);
    // The manager takes ownership of the factory.
    m_network->setProxyFactory(new TSystemProxyFactory);
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("MyApp"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setRawHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    m_reply = m_network->get(request);
    // Never more in the reply's own buffer than the next block the fetch takes.
    m_reply->setReadBufferSize(64 * 1024);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &THttpFetch::Headers);
    connect(m_reply, &QNetworkReply::readyRead, this, &THttpFetch::Take);
    connect(m_reply, &QNetworkReply::finished, this, &THttpFetch::ReplyFinished);
    // A span of zero or less means no limit and gives no timer, which is why the users of m_total
    // and m_stall test for null.
    const auto deadline = [this](std::chrono::milliseconds span, const QString &what) -> QTimer * {
        if (span.count() <= 0)
            return nullptr;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, span, what] {
            End(TFetchStatus::TimedOut, what + QString::number(span.count()) + QStringLiteral(" ms"));
        });
        timer->start(span);
        return timer;
    };
    // The total time runs from here and is never extended; Take restarts the stall timer with each
    // block.
    m_total = deadline(m_limits.Total, QStringLiteral("no complete answer within "));
    m_stall = deadline(m_limits.Stall, QStringLiteral("nothing arrived for "));
}

// Judges the status and the announced length before the body is taken. It may run several times
// for one reply, since Take calls it as well.
void THttpFetch::Headers()
{
    if (!Running() || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        End(TFetchStatus::Failed,
            QStringLiteral("the server answered ") + QString::number(status.toInt()) + QLatin1Char(' ') +
                PrintableText(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                              kMaxErrorChars));
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) {
        m_announced = length.toLongLong();
        // Refused before a byte of it is read.
        if (m_limits.MaxBytes >= 0 && m_announced > m_limits.MaxBytes && !m_limits.CutAtMaxBytes)
            End(TFetchStatus::TooLarge, QStringLiteral("the server announced ") + QString::number(m_announced) +
                                            QStringLiteral(" bytes"));
    }
}

void THttpFetch::Take()
{
    if (!Running() || !m_reply)
        return;
    // Makes sure the body of an error answer is not stored as content. It may end the fetch, which
    // clears m_reply, hence the second check of Running.
    Headers();
    if (!Running())
        return;
    for (;;) {
        qint64 room = 64 * 1024;
        // With MaxBytes 1000 and 990 received, up to 11 bytes are asked for. Ten fill the limit
        // exactly and are fine; an eleventh proves that the body is too long.
        if (m_limits.MaxBytes >= 0)
            room = std::min(room, m_limits.MaxBytes - m_received + 1); // one more shows an excess
        const QByteArray block = m_reply->read(room);
        if (block.isEmpty())
            break;
        if (m_stall)
            m_stall->start(m_limits.Stall);
        qsizetype keep = block.size();
        const bool over = m_limits.MaxBytes >= 0 && m_received + block.size() > m_limits.MaxBytes;
        if (over) {
            if (!m_limits.CutAtMaxBytes) {
                End(TFetchStatus::TooLarge, QStringLiteral("more than ") + QString::number(m_limits.MaxBytes) +
                                                QStringLiteral(" bytes"));
                return;
            }
            // Keeps just what still fits: in the example above, 10 of the 11 bytes.
            keep = qsizetype(m_limits.MaxBytes - m_received);
        }
        if (m_file) {
            QString error;
            if (!m_file->Write(block.constData(), keep, error)) {
                End(TFetchStatus::WriteFailed, error);
                return;
            }
        } else {
            m_body.append(block.constData(), keep);
        }
        m_received += keep;
        emit Progress(m_received, m_announced);
        if (over) {
            // The rest is never read.
            m_cut = true;
            // The body is shorter than announced here, yet this counts as Done, because End cuts
            // the reply off before ReplyFinished can compare the lengths.
            End(TFetchStatus::Done);
            return;
        }
    }
}

void THttpFetch::ReplyFinished()
{
    if (!Running() || !m_reply)
        return;
    // Fetches what is still in the reply's buffer, so that the length check below sees the full
    // count.
    Take();
    if (!Running())
        return;
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // The connection may also close without an error before everything has come: 500 bytes
    // announced and 300 received counts as broken. As text those 300 are kept and the fetch is
    // Done; for a file it fails.
    const bool broken = m_reply->error() != QNetworkReply::NoError ||
                        (m_announced >= 0 && m_received < m_announced);
    // Text keeps what arrived when the connection broke after the answer began; a file must
    // arrive whole.
    if (!answered || (broken && (m_file || m_received == 0))) {
        End(TFetchStatus::Failed, m_reply->error() != QNetworkReply::NoError
                                      ? PrintableText(m_reply->errorString(), kMaxErrorChars)
                                      : QStringLiteral("the answer ended early"));
        return;
    }
    End(TFetchStatus::Done);
}

// The single way out. Only the first call has an effect, so a timeout and a network error arriving
// together give one status and one Finished.
void THttpFetch::End(TFetchStatus status, const QString &error)
{
    if (!Running())
        return;
    m_status = status;
    m_error = error;
    if (m_total)
        m_total->stop();
    if (m_stall)
        m_stall->stop();
    if (m_reply) {
        // Comes before abort, which emits finished at once and would otherwise lead back into
        // ReplyFinished.
        disconnect(m_reply, nullptr, this, nullptr);
        // A reply that already failed is only closed: it must not fail twice.
        if (!m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
        else
            m_reply->close();
        // Deleted later, because End may be running inside one of the reply's own signals.
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_file) {
        QString error;
        if (status != TFetchStatus::Done) {
            // Nothing of it stays.
            m_file.reset();
        } else if (!m_file->Finish(error)) {
            // A Done turns into WriteFailed when the last bytes cannot be brought to the disk. On
            // success m_file stays, waiting for CommitFile.
            m_status = TFetchStatus::WriteFailed;
            m_error = error;
            m_file.reset();
        }
    }
    // Queued, so a listener hears of the end only after the code that called End has returned, and
    // may then delete the fetch. An abort comes from the caller, who needs no signal.
    if (status != TFetchStatus::Aborted)
        QMetaObject::invokeMethod(this, [this] { emit Finished(); }, Qt::QueuedConnection);
}

void THttpFetch::Abort()
{
    // Before Start there is nothing to stop. Setting m_started makes a later Start do nothing, so
    // the fetch stays aborted.
    if (!m_started) {
        m_started = true;
        m_status = TFetchStatus::Aborted;
        return;
    }
    End(TFetchStatus::Aborted);
}

} // namespace lumidor

#include "moc_http_fetch.cpp"
