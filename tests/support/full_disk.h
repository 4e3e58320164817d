#pragma once

// A full disk, as far as this process can tell: while a TFullDisk lives, no regular file takes
// a byte more (RLIMIT_FSIZE 0, which binds root too, unlike a read-only file or folder), and
// SIGXFSZ is ignored so that a write fails with EFBIG instead of ending the process. Files can
// still be created, read, renamed and removed. A room above zero lets each file grow to that
// many bytes: a disk that fills part-way through a write, whose first write is short. Settings
// tests want zero: QSettings takes a short write for success, so under a higher limit it cuts
// the file and reports no error.

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

namespace lumidor::test {

// SIGXFSZ ignored while it lives, in this process and in the programs it starts meanwhile (an
// ignored signal stays ignored across exec), so that a write beyond the file size limit fails
// with EFBIG, as one on a full disk fails with ENOSPC, instead of ending the process.
class TFileSizeSignalIgnored
{
public:
    TFileSizeSignalIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
    }
    ~TFileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &m_previousAction, nullptr); }
    TFileSizeSignalIgnored(const TFileSizeSignalIgnored &) = delete;
    TFileSizeSignalIgnored &operator=(const TFileSizeSignalIgnored &) = delete;

private:
    struct sigaction m_previousAction = {};
};

class TFullDisk
{
public:
    explicit TFullDisk(rlim_t room = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit);
        struct rlimit limit = m_previousLimit;
        limit.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFullDisk() { ::setrlimit(RLIMIT_FSIZE, &m_previousLimit); }
    TFullDisk(const TFullDisk &) = delete;
    TFullDisk &operator=(const TFullDisk &) = delete;

private:
    TFileSizeSignalIgnored m_signalIgnored;
    struct rlimit m_previousLimit = {};
};

// The disk of the running process `pid` (one of this user's, started with SIGXFSZ ignored)
// fills: from now on no regular file of it, nor of the processes it starts, grows beyond `room`
// bytes. False when the limit could not be set.
inline bool FillTheDiskOf(pid_t pid, rlim_t room)
{
    struct rlimit limit = {};
    if (::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = room;
    return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

} // namespace lumidor::test
