#include "comm/serial_connection.h"

#include "comm/log.h"

#include <cerrno>
#include <cstring>

#include <sys/ioctl.h>

namespace lumidor {

namespace {

// The system's text for an errno value, then the code: "No such file or directory (2)".
// Kept local until the shared error-text service is in place.
QString SystemErrorText(int error)
{
    char buffer[256] = {};
    const char *text = ::strerror_r(error, buffer, sizeof buffer);
    QString message = text ? QString::fromLocal8Bit(text).trimmed() : QString();
    if (message.isEmpty() || message.startsWith(QLatin1String("Unknown error")))
        return QStringLiteral("unknown error (") + QString::number(error) + QLatin1Char(')');
    return message + QStringLiteral(" (") + QString::number(error) + QLatin1Char(')');
}

// A port name as it may appear in a log line: control characters (a rejected name may hold
// them) become '?', so a setting can never forge log lines.
QString Printable(QString name)
{
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return name;
}

bool IsAccessDenied(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY;
}

} // namespace

TLineErrorVerdict JudgeLineErrors(uint32_t mask, bool ignoreBreakFrameTweak)
{
    if (mask == 0)
        return {true, {}};
    const bool breakOrFrame = (mask & ~uint32_t(kLineBreak | kLineFrame)) == 0;
    if (breakOrFrame && ignoreBreakFrameTweak)
        return {true, QStringLiteral("Ignore break conditions and framing errors tweak in action")};
    return {false, QStringLiteral("ClearCommError reported error: ") + QString::number(mask)};
}

TSerialConnection::TSerialConnection(const QString &portName, uint32_t readTimeoutMs, TSerialOptions options)
    : m_portName(portName), m_readTimeout(readTimeoutMs), m_options(std::move(options))
{
    m_portPath = SerialPort::DevicePath(portName);
    Log(QStringLiteral("Connecting to com port: ") +
        (m_portPath.isEmpty() ? Printable(portName) : m_portPath));
    Open();
}

TSerialConnection::~TSerialConnection()
{
    Close();
}

SerialTimeouts TSerialConnection::BlockingTimeouts() const
{
    return {m_readTimeout, 1, m_readTimeout, kWriteTotalMultiplier, kWriteTotalConstant};
}

SerialTimeouts TSerialConnection::PollTimeouts()
{
    return {SerialTimeouts::kReturnAtOnce, 0, 0, kWriteTotalMultiplier, kWriteTotalConstant};
}

void TSerialConnection::Log(const QString &line) const
{
    if (m_options.Log)
        m_options.Log(line);
    else
        AddToLog(line);
}

void TSerialConnection::LogFailure(const char *operation, int error) const
{
    Log(QLatin1String(operation) + QStringLiteral(" failed with error: ") + SystemErrorText(error));
}

bool TSerialConnection::Open()
{
    Log(QStringLiteral("Opening serial connection"));
    m_pollTimeoutsActive = false;
    SetConnected(false);
    int error = EINVAL;
    if (m_portPath.isEmpty())
        Log(QStringLiteral("Com port is neither a device name under /dev nor an absolute path: ") +
            m_portName);
    else
        error = m_port.Open(m_portPath);
    if (error != 0) {
        LogFailure("CreateFile", error);
        if (IsAccessDenied(error) && m_options.ShowError)
            m_options.ShowError(kAccessDeniedText);
        return false;
    }
    termios settings{};
    error = m_port.BuildLineSettings(settings);
    if (error != 0) {
        LogFailure("BuildCommDCB", error);
        return false;
    }
    error = m_port.ApplyLineSettings(settings);
    // The line settings leave DTR and RTS low, as a port opened without flow control starts;
    // the drivers that power or clock a controller through them raise them themselves.
    if (error == 0 && m_port.HasModemLines())
        error = m_port.SetModemLines(TIOCM_DTR | TIOCM_RTS, false);
    if (error != 0) {
        LogFailure("SetCommState", error);
        return false;
    }
    // The blocking time-outs are in force from here on; they are deadlines of our own reads,
    // so applying them cannot fail.
    SetConnected(true);
    return true;
}

void TSerialConnection::Close()
{
    Log(QStringLiteral("Closing serial connection"));
    if (m_port.IsOpen()) {
        const int error = m_port.Close();
        if (error != 0)
            LogFailure("Closehandle", error);
    }
    SetConnected(false);
}

bool TSerialConnection::Write(std::span<const uint8_t> buffer)
{
    if (!Connected())
        return false;
    std::size_t put = 0;
    const int error = m_port.Write(buffer, BlockingTimeouts(), put);
    if (error != 0) {
        SetConnected(false);
        LogFailure("WriteFile", error);
        return false;
    }
    if (put < buffer.size())
        return false;
    Log(QStringLiteral("Sent via serial: ") + HexByteList(buffer));
    return true;
}

bool TSerialConnection::Read(std::span<uint8_t> buffer, bool restoreBlocking)
{
    if (!Connected())
        return false;
    if (m_pollTimeoutsActive && restoreBlocking)
        m_pollTimeoutsActive = false;
    std::size_t got = 0;
    const int error = m_port.Read(buffer, m_pollTimeoutsActive ? PollTimeouts() : BlockingTimeouts(), got);
    if (error != 0) {
        SetConnected(false);
        LogFailure("ReadFile", error);
        return false;
    }
    if (got < buffer.size())
        return false;
    Log(QStringLiteral("Received via serial: ") + HexByteList(buffer));
    return true;
}

bool TSerialConnection::PollByte(uint8_t &b)
{
    if (!Connected())
        return false;
    m_pollTimeoutsActive = true;
    return ReadByteEx(b, false);
}

bool TSerialConnection::CheckErrors()
{
    if (!m_port.IsOpen())
        return Connected(); // the failed open was logged already
    uint32_t mask = 0;
    const int error = m_port.TakeLineErrors(mask);
    if (error != 0) {
        LogFailure("ClearCommError", error);
        if (SerialPort::IsUnsupported(error))
            Log(QStringLiteral("Error ignored"));
        else
            SetConnected(false);
        return Connected();
    }
    const TLineErrorVerdict verdict = JudgeLineErrors(mask, m_options.IgnoreBreakFrameTweak);
    if (!verdict.logLine.isEmpty())
        Log(verdict.logLine);
    // A clean line does not bring back a port already lost.
    if (!verdict.usable)
        SetConnected(false);
    return Connected();
}

bool TSerialConnection::ChangeLine(int line, bool on)
{
    if (!m_port.IsOpen() || !m_port.HasModemLines())
        return false;
    const int error = m_port.SetModemLines(line, on);
    if (error != 0) {
        LogFailure("EscapeCommFunction", error);
        return false;
    }
    return true;
}

bool TSerialConnection::SetDTR()
{
    return ChangeLine(TIOCM_DTR, true);
}
bool TSerialConnection::ClearDTR()
{
    return ChangeLine(TIOCM_DTR, false);
}
bool TSerialConnection::SetRTS()
{
    return ChangeLine(TIOCM_RTS, true);
}
bool TSerialConnection::ClearRTS()
{
    return ChangeLine(TIOCM_RTS, false);
}

bool TSerialConnection::Flush()
{
    if (!m_port.IsOpen())
        return false;
    Log(QStringLiteral("Flushing serial connection"));
    const int error = m_port.Drain();
    if (error != 0) {
        LogFailure("FlushFileBuffers", error);
        return false;
    }
    return true;
}

} // namespace lumidor
