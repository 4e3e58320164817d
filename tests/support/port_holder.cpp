#include "support/port_holder.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumidor::test {

TPortHolder::TPortHolder(const QString &devicePath)
{
    const QByteArray path = QFile::encodeName(devicePath);
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        // Only system calls in the child: the parent's other threads may hold any lock.
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(release[0], &byte, 1); // end of file: release
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    if (m_child > 0) {
        pollfd wait{ready[0], POLLIN, 0};
        char held = 0;
        m_holding = ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &held, 1) == 1 && held == 1;
    }
    ::close(ready[0]);
}

TPortHolder::~TPortHolder()
{
    if (m_release >= 0)
        ::close(m_release);
    if (m_child > 0) {
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
}

} // namespace lumidor::test
