#include "comm/fatal_signal.h"
#include "comm/signal_safe_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

extern char **environ;

namespace lumidor {

namespace {

// Whether `fd` takes a few hundred bytes now without blocking. A terminal stopped with Ctrl-S
// or whose output buffer is full does not poll writable, nor does a full pipe; a closed reader
// (an error) counts as not taking them either.
bool TakesOutputNow(int fd)
{
    struct pollfd check = {fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&check, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (check.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == POLLOUT;
}

// Writes `data` whole; with `onlyWhatItTakesNow`, in small pieces, each only after poll()
// without a time-out has said that `fd` takes output, and what it does not take is dropped.
// Returns 0 when all of it was written, else why not (an errno value; a write that takes
// nothing counts as a full disk).
int WriteAll(int fd, const char *data, std::size_t length, bool onlyWhatItTakesNow = false)
{
    constexpr std::size_t kPiece = 256;
    while (length > 0) {
        if (onlyWhatItTakesNow && !TakesOutputNow(fd))
            return EAGAIN;
        const ssize_t n = ::write(fd, data, onlyWhatItTakesNow ? std::min(length, kPiece) : length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        data += n;
        length -= std::size_t(n);
    }
    return 0;
}

// Writes what `fd` takes without blocking and drops the rest: for the note on standard error,
// which may be a stopped terminal or a pipe nobody reads. O_NONBLOCK is not set: it belongs to
// the open file description, which the shell and other processes share, and would change their
// writes too. A socket gets MSG_DONTWAIT on the call itself. Anything else is written piece by
// piece while poll() says it takes output: a pipe with any room takes up to PIPE_BUF bytes at
// once, a terminal that polls writable is taking output and has little in its buffer. Should a
// write block all the same (another writer filled the room between the poll and the write), the
// report's alarm ends the process by its signal.
void WriteWithoutBlocking(int fd, const char *data, std::size_t length)
{
    ssize_t sent = 0;
    do {
        sent = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno == ENOTSOCK)
        WriteAll(fd, data, length, true);
}

// ---- The recent log lines ---------------------------------------------------------------------------

constexpr std::size_t kTailBytes = 256 * 1024;
constexpr qsizetype kLongestTailLine = 16 * 1024;
char g_tail[kTailBytes];
// Bytes ever written to g_tail; what lies below it is complete.
std::atomic<std::uint64_t> g_tailWritten{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::atomic<int> g_logFd{-1};

std::atomic<bool> g_logWindowShown{false};

// The texts of the error numbers, looked up while the program runs normally: the handler only
// reads them (strerror may allocate and translate).
constexpr int kErrorTexts = 134;
const char *g_errorTexts[kErrorTexts] = {};

// ---- What the handler was given ----------------------------------------------------------------------

struct TPrepared
{
    char Folder[PATH_MAX] = {}; // ends in '/'
    char Header[8192] = {};
    std::size_t HeaderLength = 0;
    char Program[PATH_MAX] = {};
    char Arguments[8192] = {};
    char *Argv[40] = {};
    int ArgumentCount = 0; // the program's name included
    char AskLogging[16] = {};
    char LogKept[16] = {};
    // The reporter's last argument when the crash log could not be written whole: the error.
    char Error[24] = {};
    int MaxFd = 1024;
    TSignalSafeTimeFormat Time;
};

TPrepared g_prepared;
constexpr unsigned kReportSeconds = 30;
std::atomic<bool> g_entered{false};
// The signal being reported, for the alarm that ends a report that hangs.
volatile std::sig_atomic_t g_reportedSignal = 0;
// The handler's own buffers (one thread gets there).
char g_crashLogPath[PATH_MAX + 64];
char g_lines[4096];

void EndWithSignal(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void AddLine(TFixedText &out, qint64 msecs, const char *text)
{
    out.Length += g_prepared.Time.LogTime(msecs, out.Data + out.Length, out.Capacity - out.Length);
    out.Add(" : ");
    out.Add(text);
}

// The lines of the report: "Unhandled exception: " and the signal's details.
std::size_t ReportLines(int signal, const siginfo_t *info, qint64 msecs)
{
    TFixedText out{g_lines, sizeof g_lines};
    AddLine(out, msecs, "Unhandled exception: ");
    out.Add(FatalSignalText(signal));
    out.Add("\n");
    AddLine(out, msecs, "Exception code: 0x");
    out.Hex(std::uint64_t(signal), 4);
    out.Add("\n");
    const int code = info ? info->si_code : 0;
    AddLine(out, msecs, "Exception flags: 0x");
    out.Hex(std::uint32_t(code), 4);
    out.Add("\n");
    AddLine(out, msecs, "Number of parameters: 0\n");
    // The faulting address when the kernel raised the signal; another process's signal has none.
    const std::uintptr_t address = info && code > 0 ? std::uintptr_t(info->si_addr) : 0;
    AddLine(out, msecs, "Exception address: 0x");
    out.Hex(address, 4);
    out.Add("\n");
    return out.Length;
}

// Returns 0 when all of it was written, else the error.
int WriteTail(int fd)
{
    const std::uint64_t written = g_tailWritten.load(std::memory_order_acquire);
    if (written <= kTailBytes)
        return WriteAll(fd, g_tail, std::size_t(written));
    // The oldest line was partly overwritten: start after it, as the log does when it trims.
    const std::size_t oldest = std::size_t(written % kTailBytes);
    std::size_t skip = 0;
    while (skip < kTailBytes && g_tail[(oldest + skip) % kTailBytes] != '\n')
        ++skip;
    if (skip >= kTailBytes - 1)
        return 0;
    ++skip;
    const std::size_t from = (oldest + skip) % kTailBytes;
    const std::size_t count = kTailBytes - skip;
    const std::size_t first = std::min(count, kTailBytes - from);
    int error = WriteAll(fd, "...\n", 4);
    if (error == 0)
        error = WriteAll(fd, g_tail + from, first);
    if (error == 0)
        error = WriteAll(fd, g_tail, count - first);
    return error;
}

// Creates the crash log (never an existing file, never through a link); -1, with the reason
// in *error, when it cannot.
int CreateCrashLog(qint64 msecs, int *error)
{
    TFixedText path{g_crashLogPath, sizeof g_crashLogPath - 1};
    path.Add(g_prepared.Folder);
    path.Add("CrashLog ");
    path.Length += g_prepared.Time.FileStamp(msecs, path.Data + path.Length, path.Capacity - path.Length);
    const std::size_t stem = path.Length;
    path.Add(".txt");
    g_crashLogPath[path.Length] = '\0';
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(g_crashLogPath, flags, 0600);
    // A crash within the same second as an earlier one keeps that one's log.
    for (int n = 2; fd < 0 && errno == EEXIST && n < 100; ++n) {
        path.Length = stem;
        path.Add(" (");
        path.Dec(std::uint64_t(n));
        path.Add(").txt");
        g_crashLogPath[path.Length] = '\0';
        fd = ::open(g_crashLogPath, flags, 0600);
    }
    *error = fd < 0 ? errno : 0;
    return fd;
}

// Writes the whole crash log; when any of it does not go in (a full disk), what went in is
// removed, so that no short log passes for the whole one. Returns 0 when it was written
// whole, else why not.
int WriteCrashLog(qint64 msecs, std::size_t lines)
{
    int error = 0;
    const int fd = CreateCrashLog(msecs, &error);
    if (fd < 0)
        return error;
    error = WriteAll(fd, g_prepared.Header, g_prepared.HeaderLength);
    if (error == 0)
        error = WriteTail(fd);
    if (error == 0)
        error = WriteAll(fd, g_lines, lines);
    // A file system that writes on close (a network one) reports a full disk only here; EINTR
    // leaves the descriptor closed, and says nothing of the data.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ::unlink(g_crashLogPath);
    return error;
}

const char *ErrorText(int error)
{
    return error > 0 && error < kErrorTexts && g_errorTexts[error] ? g_errorTexts[error] : "unknown error";
}

// In the child of fork: nothing of the crashed process but the standard descriptors, default
// signal handling, a session of its own; then the reporter. Standard error that cannot take
// output now (a stopped terminal, a full pipe) is replaced by /dev/null: the reporter's
// questions must not wait on a warning that nobody reads.
[[noreturn]] void ExecReporter()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    if (::close_range(3, ~0u, 0) != 0) {
        for (int fd = 3; fd < g_prepared.MaxFd; ++fd)
            ::close(fd);
    }
    if (!TakesOutputNow(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0 && null != STDERR_FILENO) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ::execve(g_prepared.Program, g_prepared.Argv, environ);
    ::_exit(127);
}

// `crashLogError`: why the crash log could not be written whole (0: it was), for the reporter,
// which then offers nothing to mail.
void StartReporter(bool askLogging, int crashLogError)
{
    TPrepared &p = g_prepared;
    if (p.Program[0] == '\0')
        return;
    p.Argv[p.ArgumentCount] = g_crashLogPath;
    p.Argv[p.ArgumentCount + 1] = askLogging ? p.AskLogging : p.LogKept;
    p.Argv[p.ArgumentCount + 2] = nullptr;
    if (crashLogError != 0) {
        TFixedText error{p.Error, sizeof p.Error - 1};
        error.Dec(std::uint64_t(crashLogError));
        p.Error[error.Length] = '\0';
        p.Argv[p.ArgumentCount + 2] = p.Error;
        p.Argv[p.ArgumentCount + 3] = nullptr;
    }
    // _Fork, unlike fork, runs no fork handlers (which take locks the crashed thread may hold).
    if (::_Fork() == 0)
        ExecReporter();
}

// The report took too long (a stuck file system): the process ends as the signal says.
void OnReportTimeout(int)
{
    EndWithSignal(int(g_reportedSignal));
}

void OnFatalSignal(int signal, siginfo_t *info, void *)
{
    if (g_entered.exchange(true)) {
        // Another thread is reporting: give it time to finish, then end as this signal says.
        struct timespec wait = {10, 0};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        EndWithSignal(signal);
    }
    // Should a write or the start of the reporter hang, the process still ends, by its signal
    // (all other signals stay blocked while the handler runs).
    g_reportedSignal = signal;
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = OnReportTimeout;
    sigfillset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    ::alarm(kReportSeconds);

    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 msecs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const std::size_t lines = ReportLines(signal, info, msecs);

    const int logFd = g_logFd.load();
    const bool logKept = logFd >= 0 || g_logWindowShown.load();
    if (logFd >= 0)
        WriteAll(logFd, g_lines, lines);

    const int crashLogError = WriteCrashLog(msecs, lines);
    // The reporter before the note: standard error may block (a stopped terminal, a full pipe).
    // The report is complete now; the note may hold the end back by a second at most.
    StartReporter(!logKept, crashLogError);
    ::alarm(1);

    char note[PATH_MAX + 192];
    TFixedText out{note, sizeof note};
    out.Add("Lumidor: ");
    out.Add(FatalSignalText(signal));
    out.Add(crashLogError == 0 ? "; crash log: " : "; the crash log could not be written: ");
    out.Add(g_crashLogPath);
    if (crashLogError != 0) {
        out.Add(": ");
        out.Add(ErrorText(crashLogError));
    }
    out.Add("\n");
    WriteWithoutBlocking(STDERR_FILENO, note, out.Length);
    EndWithSignal(signal);
}

} // namespace

// ---- The alternate signal stack ---------------------------------------------------------------------

TAltSignalStack::TAltSignalStack()
{
    const long system = ::sysconf(_SC_SIGSTKSZ);
    const std::size_t size = std::max<std::size_t>(64 * 1024, system > 0 ? std::size_t(system) : 0);
    if (::sigaltstack(nullptr, &m_previous) != 0)
        return;
    if (!(m_previous.ss_flags & SS_DISABLE) && m_previous.ss_size >= size)
        return;
    void *memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, size);
        return;
    }
    m_memory = memory;
    m_size = size;
}

TAltSignalStack::~TAltSignalStack()
{
    if (!m_memory || m_keep)
        return;
    ::sigaltstack(&m_previous, nullptr);
    ::munmap(m_memory, m_size);
}

// ---- Installing -------------------------------------------------------------------------------------

const char *FatalSignalText(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return nullptr;
    }
}

bool InstallFatalSignalHandlers(const TFatalSignalOptions &options)
{
    // The installing thread keeps its alternate stack for good.
    static TAltSignalStack installingThreadStack;
    installingThreadStack.Keep();

    TPrepared &p = g_prepared;
    QDir().mkpath(options.CrashLogFolder);
    CopyUtf8(QString(), p.Folder, sizeof p.Folder);
    const QByteArray folder = QFile::encodeName(QDir(options.CrashLogFolder).absolutePath()) + '/';
    if (std::size_t(folder.size()) < sizeof p.Folder)
        std::memcpy(p.Folder, folder.constData(), std::size_t(folder.size()) + 1);

    TFixedText header{p.Header, sizeof p.Header};
    for (const QString &line : options.HeaderLines) {
        const QByteArray bytes = line.toUtf8() + '\n';
        header.Add(bytes.constData(), std::size_t(bytes.size()));
    }
    p.HeaderLength = header.Length;

    p.Program[0] = '\0';
    p.ArgumentCount = 0;
    const QByteArray program = QFile::encodeName(options.ReporterProgram);
    const int room = int(std::size(p.Argv)) - 4; // the crash log, the word, the error, the end
    if (!program.isEmpty() && std::size_t(program.size()) < sizeof p.Program &&
        options.ReporterArguments.size() < room) {
        TFixedText storage{p.Arguments, sizeof p.Arguments};
        bool fits = true;
        const auto store = [&](const QByteArray &bytes) -> char * {
            char *start = storage.Data + storage.Length;
            if (storage.Length + std::size_t(bytes.size()) + 1 > storage.Capacity) {
                fits = false;
                return nullptr;
            }
            storage.Add(bytes.constData(), std::size_t(bytes.size()));
            storage.Add("", 1);
            return start;
        };
        p.Argv[p.ArgumentCount++] = store(program);
        for (const QString &argument : options.ReporterArguments)
            p.Argv[p.ArgumentCount++] = store(argument.toLocal8Bit());
        if (fits) {
            std::memcpy(p.Program, program.constData(), std::size_t(program.size()) + 1);
            CopyUtf8(kReporterAskLogging, p.AskLogging, sizeof p.AskLogging);
            CopyUtf8(kReporterLogKept, p.LogKept, sizeof p.LogKept);
        }
    }

    struct rlimit limit = {};
    p.MaxFd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                  ? int(std::min<rlim_t>(limit.rlim_cur, 65536))
                  : 65536;
    p.Time.Prepare(QLocale::system(), QTimeZone::systemTimeZone(), QDateTime::currentMSecsSinceEpoch());
    for (int error = 1; error < kErrorTexts; ++error)
        g_errorTexts[error] = ::strerrordesc_np(error);

    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, SIGALRM);
    bool installed = true;
    for (int signal : kFatalSignals)
        installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
    return installed;
}

void FatalSignalRecordLogLine(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    if (bytes.size() > kLongestTailLine)
        bytes.truncate(kLongestTailLine);
    bytes.append('\n');
    const std::uint64_t written = g_tailWritten.load(std::memory_order_relaxed);
    const std::size_t at = std::size_t(written % kTailBytes);
    const std::size_t length = std::size_t(bytes.size());
    const std::size_t first = std::min(length, kTailBytes - at);
    std::memcpy(g_tail + at, bytes.constData(), first);
    std::memcpy(g_tail, bytes.constData() + first, length - first);
    g_tailWritten.store(written + length, std::memory_order_release);
}

void FatalSignalSetLogFile(int fd)
{
    g_logFd = fd;
}

void FatalSignalSetLogWindowShown(bool shown)
{
    g_logWindowShown = shown;
}

} // namespace lumidor
