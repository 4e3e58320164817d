#include "platform/serial_port.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumidor {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

// Milliseconds until the earlier of two deadlines for poll(); -1 waits without end.
int PollWait(const Deadline &a, const Deadline &b)
{
    Deadline first = a;
    if (b && (!first || *b < *first))
        first = b;
    if (!first)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

bool Passed(const Deadline &d)
{
    return d && SteadyClock::now() >= *d;
}

// Waits for `events` on fd; returns the revents (0 after the time-out) or -1 with errno set.
int WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0)
            return r == 0 ? 0 : p.revents;
        if (errno != EINTR)
            return -1;
    }
}

bool ValidName(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace

SerialPort::~SerialPort()
{
    Close();
}

QString SerialPort::DevicePath(const QString &portName)
{
    if (portName.startsWith(QLatin1Char('/'))) {
        const QStringList parts = portName.mid(1).split(QLatin1Char('/'));
        for (const QString &part : parts) {
            if (!ValidName(part))
                return {};
        }
        return portName;
    }
    if (!ValidName(portName) || portName.contains(QLatin1Char('/')))
        return {};
    return QStringLiteral("/dev/") + portName;
}

bool SerialPort::IsUnsupported(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int SerialPort::Open(const QString &path)
{
    Close();
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISCHR(st.st_mode)) {
        ::close(fd);
        return ENOTTY;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return error;
    }
    if (::ioctl(fd, TIOCEXCL) != 0 && !IsUnsupported(errno)) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    m_fd = fd;

    int lines = 0;
    m_hasModemLines = ::ioctl(fd, TIOCMGET, &lines) == 0;
    serial_icounter_struct counters{};
    m_hasErrorCounters = ::ioctl(fd, TIOCGICOUNT, &counters) == 0;
    if (m_hasErrorCounters)
        m_counters = {counters.frame, counters.overrun, counters.parity, counters.brk, counters.buf_overrun};
    return 0;
}

int SerialPort::Close()
{
    if (m_fd < 0)
        return 0;
    const int fd = m_fd;
    m_fd = -1;
    m_hasModemLines = false;
    m_hasErrorCounters = false;
    // close() releases the flock; a failed close still frees the descriptor on Linux.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int SerialPort::BuildLineSettings(termios &settings) const
{
    if (::tcgetattr(m_fd, &settings) != 0)
        return errno;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // One byte satisfies a read; the descriptor is non-blocking and poll() does all waiting,
    // so "no data" (EAGAIN) stays apart from a hang-up (0 or EIO).
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B4800) != 0 || ::cfsetospeed(&settings, B4800) != 0)
        return errno;
    return 0;
}

int SerialPort::ApplyLineSettings(const termios &settings)
{
    if (::tcsetattr(m_fd, TCSANOW, &settings) != 0)
        return errno;
    // tcsetattr succeeds when any part was taken: check that the line really runs as asked.
    termios now{};
    if (::tcgetattr(m_fd, &now) != 0)
        return errno;
    if (::cfgetispeed(&now) != ::cfgetispeed(&settings) || ::cfgetospeed(&now) != ::cfgetospeed(&settings) ||
        (now.c_cflag & (CSIZE | PARENB | CSTOPB)) != (settings.c_cflag & (CSIZE | PARENB | CSTOPB)))
        return EINVAL;
    return 0;
}

int SerialPort::Read(std::span<uint8_t> buffer, const SerialTimeouts &timeouts, std::size_t &got)
{
    got = 0;
    if (m_fd < 0)
        return EBADF;
    const bool atOnce = timeouts.readInterval == SerialTimeouts::kReturnAtOnce &&
                        timeouts.readTotalMultiplier == 0 && timeouts.readTotalConstant == 0;
    const bool useInterval =
        !atOnce && timeouts.readInterval != 0 && timeouts.readInterval != SerialTimeouts::kReturnAtOnce;
    Deadline total;
    if (!atOnce && (timeouts.readTotalMultiplier != 0 || timeouts.readTotalConstant != 0)) {
        const auto ms = std::chrono::milliseconds(static_cast<long long>(timeouts.readTotalMultiplier) *
                                                      static_cast<long long>(buffer.size()) +
                                                  timeouts.readTotalConstant);
        total = SteadyClock::now() + ms;
    }
    Deadline interval;
    while (got < buffer.size()) {
        const ssize_t r = ::read(m_fd, buffer.data() + got, buffer.size() - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            if (useInterval)
                interval = SteadyClock::now() + std::chrono::milliseconds(timeouts.readInterval);
            continue;
        }
        if (r == 0)
            return EIO; // the other end hung up
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        if (atOnce || Passed(total) || Passed(interval))
            return 0;
        const int revents = WaitFor(m_fd, POLLIN, PollWait(total, interval));
        if (revents < 0)
            return errno;
        if (revents & POLLNVAL)
            return EBADF;
        // POLLHUP or POLLERR: the next read reports the hang-up (after any bytes still queued).
    }
    return 0;
}

int SerialPort::Write(std::span<const uint8_t> buffer, const SerialTimeouts &timeouts, std::size_t &put)
{
    put = 0;
    if (m_fd < 0)
        return EBADF;
    Deadline total;
    if (timeouts.writeTotalMultiplier != 0 || timeouts.writeTotalConstant != 0) {
        const auto ms = std::chrono::milliseconds(static_cast<long long>(timeouts.writeTotalMultiplier) *
                                                      static_cast<long long>(buffer.size()) +
                                                  timeouts.writeTotalConstant);
        total = SteadyClock::now() + ms;
    }
    while (put < buffer.size()) {
        const ssize_t r = ::write(m_fd, buffer.data() + put, buffer.size() - put);
        if (r > 0) {
            put += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        if (Passed(total))
            return 0;
        const int revents = WaitFor(m_fd, POLLOUT, PollWait(total, std::nullopt));
        if (revents < 0)
            return errno;
        if (revents & POLLNVAL)
            return EBADF;
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLOUT))
            return EIO;
    }
    return 0;
}

int SerialPort::Drain()
{
    if (m_fd < 0)
        return EBADF;
    while (::tcdrain(m_fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int SerialPort::SetModemLines(int lines, bool on)
{
    if (m_fd < 0)
        return EBADF;
    return ::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &lines) == 0 ? 0 : errno;
}

int SerialPort::CheckHangUp() const
{
    const int revents = WaitFor(m_fd, 0, 0);
    if (revents < 0)
        return errno;
    if (revents & POLLNVAL)
        return EBADF;
    return (revents & (POLLHUP | POLLERR)) ? EIO : 0;
}

int SerialPort::TakeLineErrors(uint32_t &mask)
{
    mask = 0;
    if (m_fd < 0)
        return EBADF;
    if (!m_hasErrorCounters)
        return CheckHangUp();
    serial_icounter_struct now{};
    if (::ioctl(m_fd, TIOCGICOUNT, &now) != 0)
        return errno;
    // The counters only grow (and wrap): any change since the last look is a new error.
    if (now.frame != m_counters.frame)
        mask |= kLineFrame;
    if (now.overrun != m_counters.overrun)
        mask |= kLineOverrun;
    if (now.parity != m_counters.parity)
        mask |= kLineParity;
    if (now.brk != m_counters.brk)
        mask |= kLineBreak;
    if (now.buf_overrun != m_counters.bufOverrun)
        mask |= kLineRxOverflow;
    m_counters = {now.frame, now.overrun, now.parity, now.brk, now.buf_overrun};
    return 0;
}

} // namespace lumidor
