#include "comm/log.h"

#include "comm/exception.h"
#include "comm/fatal_signal.h"
#include "comm/main_thread.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/version.h"
#include "platform/clock.h"
#include "platform/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTextStream>

#include <atomic>
#include <mutex>

namespace lumidor {

namespace {

// The shared log. One lock guards the pending list and the log file together: a line goes to
// the list and to the file in one step, so the file's order is the list's order, and starting
// or stopping the file never meets a writer half-way.
struct TLogState
{
    std::mutex linesLock;
    QStringList pendingLines;
    std::unique_ptr<QIODevice> file; // open while file logging is on
    LogFileOpener opener;
    std::function<void(const QString &)> errorReporter;

    std::mutex errorsLock;
    QStringList threadErrors;

    std::atomic<bool> windowShown{false};
    std::atomic<bool> saveToFile{false};
};

TLogState &State()
{
    static TLogState state;
    return state;
}

// The system's date and time formats, read once (as the main window reads its format settings
// once at start).
const QLocale &FormatLocale()
{
    static const QLocale locale = QLocale::system();
    return locale;
}

std::unique_ptr<QIODevice> OpenRealLogFile(const QString &fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    auto file = std::make_unique<QFile>(fileName);
    // The log names the location, addresses and devices: the owner's alone, also when an earlier
    // version left the file readable by others.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly))
        throw Exception(file->errorString());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((file->permissions() & others) && !file->setPermissions(ownerOnly))
        throw Exception(file->errorString());
    return file;
}

// Writes one text line and pushes it to the disk; throws when either fails.
void WriteFileLine(QIODevice &device, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (device.write(bytes) != bytes.size())
        throw Exception(device.errorString());
    if (auto *file = qobject_cast<QFileDevice *>(&device); file && !file->flush())
        throw Exception(file->errorString());
}

// Ends file logging with the stop line; failures are ignored. Caller holds linesLock.
void StopLogFileLocked(TLogState &state)
{
    state.saveToFile = false;
    FatalSignalSetLogFile(-1);
    if (!state.file)
        return;
    try {
        WriteFileLine(*state.file, LogLine(QStringLiteral("Stop logging to file")));
    } catch (...) {
    }
    state.file->close();
    state.file.reset();
}

} // namespace

QString LogTimeText(const QDateTime &when)
{
    const QLocale &locale = FormatLocale();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), QLocale::LongFormat);
}

QString LogLine(const QString &message)
{
    return LogTimeText(Clock().Now()) + QStringLiteral(" : ") + message;
}

void AddToLog(const QString &message)
{
    TLogState &state = State();
    std::lock_guard lock(state.linesLock);
    try {
        const QString line = LogLine(message);
        state.pendingLines.append(line);
        FatalSignalRecordLogLine(line);
        if (state.pendingLines.size() >= kPendingLogCap) {
            state.pendingLines.erase(state.pendingLines.begin(),
                                     state.pendingLines.begin() + kPendingLogTrim);
            state.pendingLines.first() = QStringLiteral("...");
        }
    } catch (...) {
        state.pendingLines.clear();
    }
    try {
        if (state.windowShown)
            RequestPendingLogLines();
    } catch (...) {
        state.pendingLines.clear();
    }
    if (state.saveToFile && state.file) {
        try {
            WriteFileLine(*state.file, LogLine(message));
        } catch (...) {
            StopLogFileLocked(state);
        }
    }
}

void AddToErrorLog(const QString &message)
{
    TLogState &state = State();
    {
        std::lock_guard lock(state.errorsLock);
        state.threadErrors.append(LogLine(message));
    }
    PostToMain(TPrivateMessage::ThreadError);
}

QStringList TakePendingLogLines()
{
    TLogState &state = State();
    std::lock_guard lock(state.linesLock);
    return std::exchange(state.pendingLines, QStringList());
}

QStringList PendingLogLines()
{
    TLogState &state = State();
    std::lock_guard lock(state.linesLock);
    return state.pendingLines;
}

void SetLogWindowShown(bool shown)
{
    State().windowShown = shown;
    FatalSignalSetLogWindowShown(shown);
}

bool LogWindowShown()
{
    return State().windowShown;
}

TLogSignals &LogSignals()
{
    static TLogSignals logSignals;
    return logSignals;
}

void RequestPendingLogLines()
{
    // Handed over through the main thread's own list, so the hand-over is one ThreadSanitizer can
    // follow; the lines themselves stay under the log's lock.
    MainThread::Post(&State(), [] { emit LogSignals().LinesPending(); });
}

std::optional<QString> TakeThreadError()
{
    TLogState &state = State();
    std::lock_guard lock(state.errorsLock);
    if (state.threadErrors.isEmpty())
        return std::nullopt;
    return state.threadErrors.takeFirst();
}

QString LogFileName()
{
    return ProgramDataFolder() + QStringLiteral("/Log.txt");
}

bool StartLogFile()
{
    TLogState &state = State();
    QString failure;
    std::function<void(const QString &)> reporter;
    {
        std::lock_guard lock(state.linesLock);
        if (state.file) {
            state.saveToFile = true;
            return true;
        }
        try {
            const QString fileName = LogFileName();
            state.file = state.opener ? state.opener(fileName) : OpenRealLogFile(fileName);
            if (!state.file || !state.file->isWritable())
                throw Exception(QStringLiteral("the file is not open for writing"));
            WriteFileLine(*state.file, LogLine(QStringLiteral("Start logging to file")));
            WriteFileLine(*state.file, ProgramTitleAndVersion());
            WriteFileLine(*state.file, OsVersionString());
            state.saveToFile = true;
            if (auto *file = qobject_cast<QFileDevice *>(state.file.get()))
                FatalSignalSetLogFile(file->handle());
            return true;
        } catch (const std::exception &e) {
            failure = ExceptionText(e);
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        StopLogFileLocked(state);
        reporter = state.errorReporter;
    }
    // The box is shown with no lock held: workers keep logging while it waits for the user.
    const QString text = QStringLiteral("Opening log file failed with error: ") + failure + QLatin1Char('.');
    if (reporter)
        reporter(text);
    else
        QTextStream(stderr) << text << '\n';
    return false;
}

void StopLogFile()
{
    TLogState &state = State();
    std::lock_guard lock(state.linesLock);
    StopLogFileLocked(state);
}

bool SaveLogToFile()
{
    return State().saveToFile;
}

void SetLogFileErrorReporter(std::function<void(const QString &text)> reporter)
{
    TLogState &state = State();
    std::lock_guard lock(state.linesLock);
    state.errorReporter = std::move(reporter);
}

void SetLogFileOpener(LogFileOpener opener)
{
    TLogState &state = State();
    std::lock_guard lock(state.linesLock);
    state.opener = std::move(opener);
}

QString OsVersionString()
{
    const QString bits =
        QSysInfo::WordSize == 64 || QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"))
            ? QStringLiteral(" (64-bit)")
            : QStringLiteral(" (32-bit)");
    return QStringLiteral("Linux ") + QSysInfo::prettyProductName() + QStringLiteral(" Version ") +
           QSysInfo::kernelVersion() + bits;
}

QString LogLocation()
{
    namespace L = keys::Location;
    TThreadRegistryIniFile &settings = Settings();
    auto read = [&settings](const TSetting<int> &setting) { return settings.Read(setting); };
    const bool south = read(L::LatitudeDirection) == 1;
    const bool east = read(L::LongitudeDirection) == 1;
    return QStringLiteral("Location: ") + (south ? QLatin1Char('S') : QLatin1Char('N')) +
           QString::asprintf("%.2d %.2d %.2d, ", read(L::LatitudeDegrees), read(L::LatitudeMinutes),
                             read(L::LatitudeSeconds)) +
           (east ? QLatin1Char('E') : QLatin1Char('W')) +
           QString::asprintf("%.2d %.2d %.2d", read(L::LongitudeDegrees), read(L::LongitudeMinutes),
                             read(L::LongitudeSeconds));
}

void ResetLogForTests()
{
    TLogState &state = State();
    {
        std::lock_guard lock(state.linesLock);
        state.pendingLines.clear();
        if (state.file)
            state.file->close();
        state.file.reset();
        state.saveToFile = false;
        FatalSignalSetLogFile(-1);
        state.opener = nullptr;
        state.errorReporter = nullptr;
    }
    {
        std::lock_guard lock(state.errorsLock);
        state.threadErrors.clear();
    }
    state.windowShown = false;
    FatalSignalSetLogWindowShown(false);
    MainThread::Forget(&state);
}

} // namespace lumidor

#include "moc_log.cpp"
