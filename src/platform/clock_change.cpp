#include "platform/clock_change.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

#include <sys/timerfd.h>
#include <unistd.h>

namespace lumidor {

namespace {

// What the zone file stands for: where the link points, or the file's contents.
QString ZoneIdentity(const QString &file)
{
    const QFileInfo info(file);
    if (info.isSymLink())
        return info.symLinkTarget();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll().toHex());
}

} // namespace

TClockChangeWatcher::TClockChangeWatcher(QString zoneFile) : m_zoneFile(std::move(zoneFile))
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0 && Arm()) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { ClockTimerReady(); });
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }

    // The file is replaced rather than written: watch its folder as well and compare what it
    // stands for.
    m_zoneTarget = ZoneIdentity(m_zoneFile);
    m_watcher.addPath(QFileInfo(m_zoneFile).absolutePath());
    if (QFileInfo::exists(m_zoneFile))
        m_watcher.addPath(m_zoneFile);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { ZoneFileChanged(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { ZoneFileChanged(); });
}

TClockChangeWatcher::~TClockChangeWatcher()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TClockChangeWatcher::Arm()
{
    // An absolute expiry far ahead: it never fires by itself, only the cancel on a clock set
    // wakes the reader.
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void TClockChangeWatcher::ClockTimerReady()
{
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    const bool cancelled = n < 0 && errno == ECANCELED;
    // After a cancel the timer must be armed again to hear the next change.
    Arm();
    if (cancelled)
        Changed();
}

void TClockChangeWatcher::ZoneFileChanged()
{
    if (QFileInfo::exists(m_zoneFile) && !m_watcher.files().contains(m_zoneFile))
        m_watcher.addPath(m_zoneFile);
    const QString now = ZoneIdentity(m_zoneFile);
    if (now == m_zoneTarget)
        return;
    m_zoneTarget = now;
    // The process's own idea of the zone is cached by the C library.
    ::tzset();
    Changed();
}

void TClockChangeWatcher::Changed()
{
    if (OnClockChanged)
        OnClockChanged();
}

} // namespace lumidor

#include "moc_clock_change.cpp"
