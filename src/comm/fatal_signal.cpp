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
void WriteAll(int fd, const char *data, std::size_t length, bool onlyWhatItTakesNow = false)
{
    constexpr std::size_t kPiece = 256;
    while (length > 0) {
        if (onlyWhatItTakesNow && !TakesOutputNow(fd))
            return;
        const ssize_t n = ::write(fd, data, onlyWhatItTakesNow ? std::min(length, kPiece) : length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= std::size_t(n);
    }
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

void WriteTail(int fd)
{
    const std::uint64_t written = g_tailWritten.load(std::memory_order_acquire);
    if (written <= kTailBytes) {
        WriteAll(fd, g_tail, std::size_t(written));
        return;
    }
    // The oldest line was partly overwritten: start after it, as the log does when it trims.
    const std::size_t oldest = std::size_t(written % kTailBytes);
    std::size_t skip = 0;
    while (skip < kTailBytes && g_tail[(oldest + skip) % kTailBytes] != '\n')
        ++skip;
    if (skip >= kTailBytes - 1)
        return;
    ++skip;
    WriteAll(fd, "...\n", 4);
    const std::size_t from = (oldest + skip) % kTailBytes;
    const std::size_t count = kTailBytes - skip;
    const std::size_t first = std::min(count, kTailBytes - from);
    WriteAll(fd, g_tail + from, first);
    WriteAll(fd, g_tail, count - first);
}

// Creates the crash log (never an existing file, never through a link); -1 when it cannot.
int CreateCrashLog(qint64 msecs)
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
    return fd;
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

void StartReporter(bool askLogging)
{
    TPrepared &p = g_prepared;
    if (p.Program[0] == '\0')
        return;
    p.Argv[p.ArgumentCount] = g_crashLogPath;
    p.Argv[p.ArgumentCount + 1] = askLogging ? p.AskLogging : p.LogKept;
    p.Argv[p.ArgumentCount + 2] = nullptr;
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

    const int crashLog = CreateCrashLog(msecs);
    if (crashLog >= 0) {
        WriteAll(crashLog, g_prepared.Header, g_prepared.HeaderLength);
        WriteTail(crashLog);
        WriteAll(crashLog, g_lines, lines);
        ::close(crashLog);
    }
    // The reporter before the note: standard error may block (a stopped terminal, a full pipe).
    // The report is complete now; the note may hold the end back by a second at most.
    StartReporter(!logKept);
    ::alarm(1);

    char note[PATH_MAX + 128];
    TFixedText out{note, sizeof note};
    out.Add("Lumidor: ");
    out.Add(FatalSignalText(signal));
    out.Add(crashLog >= 0 ? "; crash log: " : "; the crash log could not be written: ");
    out.Add(g_crashLogPath);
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
    const int room = int(std::size(p.Argv)) - 3; // the crash log, the word, the end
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
