#include "app/update/update_box.h"

#include "program/update_check.h"

#include "comm/log.h"
#include "platform/ui/file_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <memory>

namespace lumidor {

namespace {

TUpdateBox *g_updateBox = nullptr;

// Release notes longer than this are cut: they are meant to be read, not stored.
constexpr qint64 MaxReleaseNotesBytes = 1024 * 1024;

QNetworkRequest FreshRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("MyApp"));
    return request;
}

bool ReplySucceeded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status < 400;
}

qint64 WholeKB(qint64 bytes)
{
    return (bytes + 1023) / 1024;
}

} // namespace

TUpdateBox::TUpdateBox(const QString &message, bool downloadEnabled, TUpdateBoxOptions options,
                       QWidget *parent)
    : QDialog(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    g_updateBox = this;
    setWindowTitle(QStringLiteral("Update"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    lblUpdate = new QLabel(message, this);
    lblUpdate->setTextFormat(Qt::PlainText);
    pbDownload = new QProgressBar(this);
    pbDownload->setTextVisible(false);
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

    FetchReleaseNotes();
}

TUpdateBox::~TUpdateBox()
{
    // Downloads still running end here, while the dialog is whole (their handlers touch it).
    const QList<QNetworkAccessManager *> managers = findChildren<QNetworkAccessManager *>();
    for (QNetworkAccessManager *manager : managers)
        delete manager;
    if (g_updateBox == this)
        g_updateBox = nullptr;
}

QString TUpdateBox::ProgressText(qint64 received, qint64 total)
{
    QString text =
        QStringLiteral("Downloading: ") + QString::number(WholeKB(received)) + QStringLiteral("KB");
    if (total >= 0)
        text += QLatin1Char('/') + QString::number(WholeKB(total)) + QStringLiteral("KB");
    return text;
}

void TUpdateBox::FetchReleaseNotes()
{
    if (!m_options.BaseUrl.isValid() || m_options.BaseUrl.isRelative()) {
        memReleaseNotes->setPlainText(ReleaseNotesFailedText);
        m_notesDone = true;
        return;
    }
    QNetworkReply *reply =
        m_network->get(FreshRequest(m_options.BaseUrl.resolved(QUrl(ReleaseNotesResource))));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Shown as plain text whatever it holds.
        if (ReplySucceeded(reply))
            memReleaseNotes->setPlainText(QString::fromUtf8(reply->read(MaxReleaseNotesBytes)));
        else
            memReleaseNotes->setPlainText(ReleaseNotesFailedText);
        m_notesDone = true;
    });
}

void TUpdateBox::cmdReleaseNotesClick()
{
    if (memReleaseNotes->isHidden()) {
        memReleaseNotes->show();
        cmdReleaseNotes->setText(QStringLiteral("Hide release notes..."));
    } else {
        memReleaseNotes->hide();
        cmdReleaseNotes->setText(QStringLiteral("Show release notes..."));
    }
}

void TUpdateBox::SetBusy(bool busy)
{
    // While the download runs the dialog cannot be closed (closeEvent and Escape refuse). Its
    // window flags stay: changing them would hide the dialog and so end its modal loop.
    m_busy = busy;
}

void TUpdateBox::cmdDownloadClick()
{
    if (m_busy)
        return;
    if (m_options.Route == TUpdateRoute::Install) {
        if (cmdDownload->text() == QStringLiteral("Upgrade"))
            return; // its modal result closes the dialog
        cmdCancel->setEnabled(false);
        cmdDownload->setEnabled(false);
        SetBusy(true);
        QDir().mkpath(m_options.DownloadFolder);
        const QString archive = QDir(m_options.DownloadFolder).filePath(UpdateArchiveResource);
        Download(archive, true, [this](bool ok) {
            SetBusy(false);
            if (ok) {
                cmdDownload->setEnabled(true);
                cmdDownload->setText(QStringLiteral("Upgrade"));
                disconnect(cmdDownload, &QPushButton::clicked, this, &TUpdateBox::cmdDownloadClick);
                connect(cmdDownload, &QPushButton::clicked, this, &QDialog::accept);
            } else {
                cmdCancel->setEnabled(true);
                lblProgress->setText(QStringLiteral("Downloading failed"));
            }
        });
        return;
    }
    const QString chosen = GetSaveFileName(
        parentWidget(), QStringLiteral("Save ") + UpdateArchiveResource + QStringLiteral(" As"),
        QDir(m_options.SaveFolder).filePath(UpdateArchiveResource), QStringLiteral("Zip files (*.zip)"),
        QStringLiteral("zip"));
    if (chosen.isEmpty())
        return;
    SetBusy(true);
    cmdDownload->setEnabled(false);
    Download(chosen, false, [this](bool ok) {
        SetBusy(false);
        cmdDownload->setEnabled(true);
        lblProgress->setText(ok ? QStringLiteral("Downloading finished, please install manually")
                                : QStringLiteral("Downloading failed"));
    });
}

void TUpdateBox::Download(const QString &archiveFile, bool withSignature, std::function<void(bool)> done)
{
    const QUrl archiveUrl = m_options.BaseUrl.resolved(QUrl(UpdateArchiveResource));
    if (!withSignature) {
        DownloadOne(archiveUrl, archiveFile, true, std::move(done));
        return;
    }
    DownloadOne(archiveUrl, archiveFile, true, [this, archiveFile, done = std::move(done)](bool ok) {
        if (!ok) {
            done(false);
            return;
        }
        DownloadOne(m_options.BaseUrl.resolved(QUrl(UpdateSignatureResource)),
                    archiveFile + QStringLiteral(".sig"), false, [archiveFile, done](bool signed_) {
                        if (!signed_)
                            QFile::remove(archiveFile);
                        done(signed_);
                    });
    });
}

void TUpdateBox::DownloadOne(const QUrl &url, const QString &fileName, bool showProgress,
                             std::function<void(bool)> done)
{
    if (!url.isValid() || url.isRelative()) {
        done(false);
        return;
    }
    // Written whole or not at all: a broken download leaves no file behind.
    auto file = std::make_shared<QSaveFile>(fileName);
    if (!file->open(QIODevice::WriteOnly)) {
        AddToLog(QStringLiteral("Cannot write the download to ") + fileName + QStringLiteral(": ") +
                 file->errorString());
        done(false);
        return;
    }
    // A manager of its own per download: no connection is shared with another request.
    auto *network = new QNetworkAccessManager(this);
    QNetworkReply *reply = network->get(FreshRequest(url));
    connect(reply, &QNetworkReply::destroyed, network, &QObject::deleteLater);
    connect(reply, &QNetworkReply::readyRead, this, [reply, file] {
        if (ReplySucceeded(reply))
            file->write(reply->readAll());
    });
    if (showProgress) {
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            lblProgress->setText(ProgressText(received, total));
            pbDownload->setRange(0, int(std::max<qint64>(1, total > 0 ? WholeKB(total) : WholeKB(received))));
            pbDownload->setValue(int(WholeKB(received)));
            lblProgress->repaint();
        });
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, fileName, showProgress, done] {
        reply->deleteLater();
        bool ok = ReplySucceeded(reply);
        if (ok) {
            file->write(reply->readAll());
            ok = file->commit();
        } else {
            AddToLog(QStringLiteral("Downloading ") + reply->url().toString() + QStringLiteral(" failed: ") +
                     reply->errorString());
            file->cancelWriting();
        }
        if (ok && showProgress)
            lblProgress->setText(QStringLiteral("Downloading finished"));
        done(ok);
    });
}

void TUpdateBox::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TUpdateBox::keyPressEvent(QKeyEvent *event)
{
    if (m_busy && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TUpdateBox::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the release notes closes the dialog (unless a download runs).
    if (watched == memReleaseNotes && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (!m_busy)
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
    if (std::optional<int> answer = UpdateBoxHook().Ask({message, downloadEnabled}))
        return *answer == QDialog::Accepted;
    QPointer<TUpdateBox> box = new TUpdateBox(message, downloadEnabled, options, parent);
    box->setWindowModality(Qt::ApplicationModal);
    const int result = box->exec();
    delete box.data();
    return result == QDialog::Accepted;
}

} // namespace lumidor
