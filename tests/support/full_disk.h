#pragma once

// A full disk, as far as this process can tell: while a TFullDisk lives, no regular file takes
// a byte more (RLIMIT_FSIZE 0, which binds root too, unlike a read-only file or folder), and
// SIGXFSZ is ignored so that a write fails with EFBIG instead of ending the process. Files can
// still be created, read, renamed and removed. Only a limit of zero will do: QSettings takes a
// short write for success, so under a higher limit it cuts the file and reports no error.

#include <csignal>
#include <sys/resource.h>

namespace lumidor::test {

class TFullDisk
{
public:
    TFullDisk()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit);
        struct rlimit none = m_previousLimit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~TFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    TFullDisk(const TFullDisk &) = delete;
    TFullDisk &operator=(const TFullDisk &) = delete;

private:
    struct sigaction m_previousAction = {};
    struct rlimit m_previousLimit = {};
};

} // namespace lumidor::test
