#include "comm/http_fetch.h"

#include "comm/services.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace lumidor {

namespace {

// The system's proxy configuration, except for this computer itself.
class TSystemProxyFactory final : public QNetworkProxyFactory
{
public:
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

} // namespace

THttpFetch::THttpFetch(const QUrl &url, const TFetchLimits &limits, QObject *parent)
    : QObject(parent), m_url(url), m_limits(limits)
{
}

THttpFetch::~THttpFetch()
{
    Abort();
}

void THttpFetch::SetTargetFile(const QString &fileName)
{
    m_targetFile = fileName;
}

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
        m_file = std::make_unique<QSaveFile>(m_targetFile);
        if (!m_file->open(QIODevice::WriteOnly)) {
            End(TFetchStatus::WriteFailed, m_file->errorString());
            return;
        }
    }
    // A manager of its own: no connection is shared with another request.
    m_network = new QNetworkAccessManager(this);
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
    m_total = deadline(m_limits.Total, QStringLiteral("no complete answer within "));
    m_stall = deadline(m_limits.Stall, QStringLiteral("nothing arrived for "));
}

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
    Headers();
    if (!Running())
        return;
    for (;;) {
        qint64 room = 64 * 1024;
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
            keep = qsizetype(m_limits.MaxBytes - m_received);
        }
        if (m_file) {
            if (m_file->write(block.constData(), keep) != keep) {
                End(TFetchStatus::WriteFailed, m_file->errorString());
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
            End(TFetchStatus::Done);
            return;
        }
    }
}

void THttpFetch::ReplyFinished()
{
    if (!Running() || !m_reply)
        return;
    Take();
    if (!Running())
        return;
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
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
        disconnect(m_reply, nullptr, this, nullptr);
        // A reply that already failed is only closed: it must not fail twice.
        if (!m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
        else
            m_reply->close();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_file) {
        if (status == TFetchStatus::Done) {
            if (!m_file->commit()) {
                m_status = TFetchStatus::WriteFailed;
                m_error = m_file->errorString();
            }
        } else {
            // Nothing of it stays: the save file's temporary file goes with it.
            m_file->cancelWriting();
        }
        m_file.reset();
    }
    if (status != TFetchStatus::Aborted)
        QMetaObject::invokeMethod(this, [this] { emit Finished(); }, Qt::QueuedConnection);
}

void THttpFetch::Abort()
{
    if (!m_started) {
        m_started = true;
        m_status = TFetchStatus::Aborted;
        return;
    }
    End(TFetchStatus::Aborted);
}

} // namespace lumidor

#include "moc_http_fetch.cpp"
