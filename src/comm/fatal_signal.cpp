#include "comm/fatal_signal.h"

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
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

namespace lumidor {

namespace {

// ---- Text without allocating --------------------------------------------------------------------

// Appends to a fixed buffer; what does not fit is dropped.
struct TOut
{
    char *Data;
    std::size_t Capacity;
    std::size_t Length = 0;

    void Add(const char *text, std::size_t length)
    {
        const std::size_t n = std::min(length, Capacity - Length);
        std::memcpy(Data + Length, text, n);
        Length += n;
    }
    void Add(const char *text) { Add(text, std::strlen(text)); }
    void Hex(std::uint64_t value, int minDigits)
    {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < 16);
        for (; n < minDigits; ++n)
            digits[n] = '0';
        while (n > 0)
            Add(&digits[--n], 1);
    }
    void Dec(std::uint64_t value, int minDigits = 1)
    {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 20);
        for (; n < minDigits; ++n)
            digits[n] = '0';
        while (n > 0)
            Add(&digits[--n], 1);
    }
};

void WriteAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= std::size_t(n);
    }
}

// Copies `text` (UTF-8) into a fixed field, cut at a character's start when it does not fit.
void CopyUtf8(const QString &text, char *field, std::size_t capacity)
{
    QByteArray bytes = text.toUtf8();
    std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), capacity - 1);
    while (n > 0 && n < std::size_t(bytes.size()) && (bytes[qsizetype(n)] & 0xC0) == 0x80)
        --n;
    std::memcpy(field, bytes.constData(), n);
    field[n] = '\0';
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
std::atomic<bool> g_entered{false};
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

void AddLine(TOut &out, qint64 msecs, const char *text)
{
    out.Length += g_prepared.Time.LogTime(msecs, out.Data + out.Length, out.Capacity - out.Length);
    out.Add(" : ");
    out.Add(text);
}

// The lines of the report: "Unhandled exception: " and the signal's details.
std::size_t ReportLines(int signal, const siginfo_t *info, qint64 msecs)
{
    TOut out{g_lines, sizeof g_lines};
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
    TOut path{g_crashLogPath, sizeof g_crashLogPath - 1};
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
// signal handling, a session of its own; then the reporter.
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

void OnFatalSignal(int signal, siginfo_t *info, void *)
{
    if (g_entered.exchange(true)) {
        // Another thread is reporting: give it time to finish, then end as this signal says.
        struct timespec wait = {10, 0};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        EndWithSignal(signal);
    }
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
    char note[PATH_MAX + 128];
    TOut out{note, sizeof note};
    out.Add("Lumidor: ");
    out.Add(FatalSignalText(signal));
    out.Add(crashLog >= 0 ? "; crash log: " : "; the crash log could not be written: ");
    out.Add(g_crashLogPath);
    out.Add("\n");
    WriteAll(STDERR_FILENO, note, out.Length);

    StartReporter(!logKept);
    EndWithSignal(signal);
}

// ---- Calendar -----------------------------------------------------------------------------------------

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t &year, int &month, int &day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The text of a quoted part of a date or time format, as the toolkit reads it ('' is a quote).
QString ReadQuoted(const QString &format, qsizetype &i)
{
    ++i;
    if (i == format.size())
        return {};
    if (format.at(i) == QLatin1Char('\'')) {
        ++i;
        return QStringLiteral("'");
    }
    QString text;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                text += QLatin1Char('\'');
                i += 2;
            } else {
                break;
            }
        } else {
            text += format.at(i++);
        }
    }
    if (i < format.size())
        ++i;
    return text;
}

bool ContainsAmPm(const QString &format)
{
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            ReadQuoted(format, i);
            continue;
        }
        if (format.at(i).toLower() == QLatin1Char('a'))
            return true;
        ++i;
    }
    return false;
}

} // namespace

// ---- The prepared time format ------------------------------------------------------------------------

struct TSignalSafeTimeFormat::TBrokenDown
{
    std::int64_t Year = 1970;
    int Month = 1;
    int Day = 1;
    int DayOfWeek = 4; // 1 Monday to 7 Sunday
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
    const TOffset *Zone = nullptr;
};

bool TSignalSafeTimeFormat::AddLiteral(const QString &text, TPattern &pattern)
{
    const QByteArray bytes = text.toUtf8();
    if (pattern.Count >= TPattern::Capacity || m_literalsUsed + std::size_t(bytes.size()) > sizeof m_literals)
        return false;
    TToken &token = pattern.Tokens[pattern.Count++];
    token.Field = 0;
    token.Offset = std::uint16_t(m_literalsUsed);
    token.Length = std::uint16_t(bytes.size());
    std::memcpy(m_literals + m_literalsUsed, bytes.constData(), std::size_t(bytes.size()));
    m_literalsUsed += std::size_t(bytes.size());
    return true;
}

// Reads a date (or time) format the way the toolkit's formatter does: runs of a field letter,
// quoted text, everything else literal.
void TSignalSafeTimeFormat::Parse(const QString &format, bool date, TPattern &pattern)
{
    pattern = TPattern();
    pattern.TwelveHour = !date && ContainsAmPm(format);
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty())
            AddLiteral(literal, pattern);
        literal.clear();
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            literal += ReadQuoted(format, i);
            continue;
        }
        qsizetype repeat = 1;
        while (i + repeat < format.size() && format.at(i + repeat) == c)
            ++repeat;
        const char16_t u = c.unicode();
        int width = 0; // the letters the field takes; 0: not a field
        std::uint8_t value = 0;
        if (date && u == u'y') {
            width = repeat >= 4 ? 4 : repeat >= 2 ? 2 : 0;
            value = std::uint8_t(width);
        } else if (date && (u == u'M' || u == u'd')) {
            width = int(std::min<qsizetype>(repeat, 4));
            value = std::uint8_t(width);
        } else if (!date && (u == u'h' || u == u'H' || u == u'm' || u == u's')) {
            width = int(std::min<qsizetype>(repeat, 2));
            value = std::uint8_t(width);
        } else if (!date && (u == u'a' || u == u'A')) {
            const QChar next = i + 1 < format.size() ? format.at(i + 1) : QChar();
            width = next.toLower() == QLatin1Char('p') ? 2 : 1;
            // "AP" and "A" upper case, "ap" and "a" lower case, mixed as the locale writes it.
            const bool upper = u == u'A' && (width == 1 || next == QLatin1Char('P'));
            const bool lower = u == u'a' && (width == 1 || next == QLatin1Char('p'));
            value = upper ? 1 : lower ? 2 : 0;
        } else if (!date && u == u'z') {
            width = repeat >= 3 ? 3 : 1;
            value = std::uint8_t(width);
        } else if (!date && u == u't') {
            width = 1;
        }
        if (width == 0) {
            literal += QString(repeat, c);
            i += repeat;
            continue;
        }
        flush();
        if (pattern.Count < TPattern::Capacity) {
            TToken &token = pattern.Tokens[pattern.Count++];
            token.Field = char(u);
            token.Repeat = value;
        }
        i += width;
    }
    flush();
}

void TSignalSafeTimeFormat::Prepare(const QLocale &locale, const QTimeZone &zone, qint64 fromMSecs)
{
    m_literalsUsed = 0;
    Parse(locale.dateFormat(QLocale::ShortFormat), true, m_date);
    AddLiteral(QStringLiteral(" "), m_date);
    Parse(locale.timeFormat(QLocale::LongFormat), false, m_time);
    for (int digit = 0; digit < 10; ++digit)
        CopyUtf8(locale.toString(digit), m_digits[digit], sizeof m_digits[digit]);
    for (int month = 1; month <= 12; ++month) {
        CopyUtf8(locale.monthName(month, QLocale::ShortFormat), m_monthNames[0][month - 1], kNameBytes);
        CopyUtf8(locale.monthName(month, QLocale::LongFormat), m_monthNames[1][month - 1], kNameBytes);
    }
    for (int day = 1; day <= 7; ++day) {
        CopyUtf8(locale.dayName(day, QLocale::ShortFormat), m_dayNames[0][day - 1], kNameBytes);
        CopyUtf8(locale.dayName(day, QLocale::LongFormat), m_dayNames[1][day - 1], kNameBytes);
    }
    const QString am = locale.amText();
    const QString pm = locale.pmText();
    const QString texts[3][2] = {{am, pm}, {am.toUpper(), pm.toUpper()}, {am.toLower(), pm.toLower()}};
    for (int form = 0; form < 3; ++form)
        for (int half = 0; half < 2; ++half)
            CopyUtf8(texts[form][half], m_amPm[form][half], kNameBytes);

    // The offsets in force now and after each transition of the next two years.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMSecs, QTimeZone::utc());
    m_offsetCount = 1;
    m_offsets[0].FromSecs = INT64_MIN;
    m_offsets[0].Offset = zone.isValid() ? zone.offsetFromUtc(from) : 0;
    CopyUtf8(zone.isValid() ? zone.abbreviation(from) : QStringLiteral("UTC"), m_offsets[0].Abbreviation,
             sizeof m_offsets[0].Abbreviation);
    if (zone.isValid() && zone.hasTransitions()) {
        for (const QTimeZone::OffsetData &transition : zone.transitions(from, from.addYears(2))) {
            if (m_offsetCount >= int(std::size(m_offsets)))
                break;
            TOffset &entry = m_offsets[m_offsetCount++];
            entry.FromSecs = transition.atUtc.toSecsSinceEpoch();
            entry.Offset = transition.offsetFromUtc;
            CopyUtf8(transition.abbreviation, entry.Abbreviation, sizeof entry.Abbreviation);
        }
    }
}

const TSignalSafeTimeFormat::TOffset &TSignalSafeTimeFormat::OffsetAt(std::int64_t secs) const
{
    int found = 0;
    for (int i = 1; i < m_offsetCount; ++i) {
        if (m_offsets[i].FromSecs <= secs)
            found = i;
    }
    return m_offsets[found];
}

TSignalSafeTimeFormat::TBrokenDown TSignalSafeTimeFormat::BreakDown(qint64 msecs) const
{
    TBrokenDown time;
    const std::int64_t secs = FloorDiv(msecs, 1000);
    time.MSec = int(msecs - secs * 1000);
    time.Zone = &OffsetAt(secs);
    const std::int64_t local = secs + time.Zone->Offset;
    const std::int64_t days = FloorDiv(local, 86400);
    const std::int64_t secondOfDay = local - days * 86400;
    CivilFromDays(days, time.Year, time.Month, time.Day);
    time.DayOfWeek = int(((days % 7) + 7 + 3) % 7) + 1; // 1970-01-01 was a Thursday
    time.Hour = int(secondOfDay / 3600);
    time.Minute = int(secondOfDay / 60 % 60);
    time.Second = int(secondOfDay % 60);
    return time;
}

std::size_t TSignalSafeTimeFormat::Format(const TPattern &pattern, const TBrokenDown &time, char *out,
                                          std::size_t capacity) const
{
    TOut text{out, capacity};
    const auto number = [&](std::int64_t value, int width) {
        char digits[24];
        int n = 0;
        std::uint64_t magnitude = value < 0 ? std::uint64_t(-value) : std::uint64_t(value);
        do {
            digits[n++] = char(magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 && n < 24);
        for (; n < width; ++n)
            digits[n] = 0;
        if (value < 0)
            text.Add("-");
        while (n > 0)
            text.Add(m_digits[int(digits[--n])]);
    };
    for (int i = 0; i < pattern.Count; ++i) {
        const TToken &token = pattern.Tokens[i];
        const int repeat = token.Repeat;
        switch (token.Field) {
        case 0:
            text.Add(m_literals + token.Offset, token.Length);
            break;
        case 'y':
            number(repeat == 4 ? time.Year : ((time.Year % 100) + 100) % 100, repeat);
            break;
        case 'M':
            if (repeat <= 2)
                number(time.Month, repeat);
            else
                text.Add(m_monthNames[repeat - 3][time.Month - 1]);
            break;
        case 'd':
            if (repeat <= 2)
                number(time.Day, repeat);
            else
                text.Add(m_dayNames[repeat - 3][time.DayOfWeek - 1]);
            break;
        case 'h': {
            int hour = time.Hour;
            if (pattern.TwelveHour) {
                if (hour > 12)
                    hour -= 12;
                else if (hour == 0)
                    hour = 12;
            }
            number(hour, repeat);
            break;
        }
        case 'H':
            number(time.Hour, repeat);
            break;
        case 'm':
            number(time.Minute, repeat);
            break;
        case 's':
            number(time.Second, repeat);
            break;
        case 'a':
        case 'A':
            text.Add(m_amPm[repeat][time.Hour < 12 ? 0 : 1]);
            break;
        case 'z': {
            // Three digits; a single z drops trailing zeros (at most two).
            int msec = time.MSec;
            int width = 3;
            if (repeat == 1) {
                for (int k = 0; k < 2 && msec % 10 == 0; ++k) {
                    msec /= 10;
                    --width;
                }
            }
            number(msec, width);
            break;
        }
        case 't':
            text.Add(time.Zone->Abbreviation);
            break;
        default:
            break;
        }
    }
    return text.Length;
}

std::size_t TSignalSafeTimeFormat::LogTime(qint64 msecs, char *out, std::size_t capacity) const
{
    const TBrokenDown time = BreakDown(msecs);
    std::size_t length = Format(m_date, time, out, capacity);
    length += Format(m_time, time, out + length, capacity - length);
    return length;
}

std::size_t TSignalSafeTimeFormat::FileStamp(qint64 msecs, char *out, std::size_t capacity) const
{
    const TBrokenDown time = BreakDown(msecs);
    TOut text{out, capacity};
    text.Dec(std::uint64_t(std::max<std::int64_t>(time.Year, 0)), 4);
    text.Add("-");
    text.Dec(std::uint64_t(time.Month), 2);
    text.Add("-");
    text.Dec(std::uint64_t(time.Day), 2);
    text.Add(" ");
    text.Dec(std::uint64_t(time.Hour), 2);
    text.Add("-");
    text.Dec(std::uint64_t(time.Minute), 2);
    text.Add("-");
    text.Dec(std::uint64_t(time.Second), 2);
    return text.Length;
}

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

    TOut header{p.Header, sizeof p.Header};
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
        TOut storage{p.Arguments, sizeof p.Arguments};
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
