#pragma once

#include "comm/connection.h"
#include "platform/control_lines.h"
#include "platform/serial_port.h"

#include <functional>

namespace lumidor {

// What a serial connection needs from its surroundings, passed in by the driver that owns it.
struct TSerialOptions
{
    // "IgnoreBreakFrameTweak" (section "Tweaks"): tolerate break conditions and framing errors.
    bool IgnoreBreakFrameTweak = false;
    // Where log lines go; empty: the shared log (AddToLog).
    std::function<void(const QString &)> Log;
    // Shows an error to the user (the main window's centred error box with one OK button);
    // called in the thread that opens the port. Empty: nothing is shown.
    std::function<void(const QString &)> ShowError;
};

// How a mask of line errors (SerialLineError bits) is judged: whether the port stays usable
// and the log line it gives (empty: none).
struct TLineErrorVerdict
{
    bool usable;
    QString logLine;
};
TLineErrorVerdict JudgeLineErrors(uint32_t mask, bool ignoreBreakFrameTweak);

// A serial X10 controller's port: raw 4800 8N1 on a terminal device, opened exclusively.
// The read time-outs run as poll() deadlines: the blocking set waits up to ReadTimeout ms
// between bytes and ReadTimeout ms plus 1 ms per byte in all; PollByte's set never waits.
// A pseudo-terminal (the simulators) has no modem lines and no error counters: this is probed
// once at Open, after which the connection stays silent about what the line cannot do.
class TSerialConnection final : public TConnection, public IControlLines
{
public:
    static constexpr uint32_t kWriteTotalMultiplier = 100;
    static constexpr uint32_t kWriteTotalConstant = 5000;
    static inline const QString kAccessDeniedText = QStringLiteral(
        "Access to your serial port is denied, please close the program blocking your serial port.");

    // portName: the "Com port" setting, a device name under /dev ("ttyUSB0") or an absolute
    // path. Logs the device path and opens the port at once; read Connected afterwards.
    TSerialConnection(const QString &portName, uint32_t readTimeoutMs, TSerialOptions options = {});
    ~TSerialConnection() override;
    TSerialConnection(const TSerialConnection &) = delete;
    TSerialConnection &operator=(const TSerialConnection &) = delete;

    bool Open() override;
    void Close() override;
    bool Read(std::span<uint8_t> buffer, bool restoreBlocking) override;
    bool Write(std::span<const uint8_t> buffer) override;
    bool PollByte(uint8_t &b) override;
    bool CheckErrors() override;

    // Control lines. On a closed port, or on a line without modem lines, they return false
    // without a log line.
    bool SetDTR() override;
    bool ClearDTR() override;
    bool SetRTS() override;
    bool ClearRTS() override;
    // Waits until every written byte has left the computer.
    bool Flush();

    const QString &PortPath() const { return m_portPath; }
    uint32_t ReadTimeout() const { return m_readTimeout; }
    bool PollTimeoutsActive() const { return m_pollTimeoutsActive; }
    bool HasModemLines() const { return m_port.HasModemLines(); }
    bool HasErrorCounters() const { return m_port.HasErrorCounters(); }
    SerialTimeouts BlockingTimeouts() const;
    static SerialTimeouts PollTimeouts();

private:
    void Log(const QString &line) const;
    void LogFailure(const char *operation, int error) const;
    bool ChangeLine(int line, bool on);

    SerialPort m_port;
    QString m_portName;
    QString m_portPath;
    bool m_pollTimeoutsActive = false;
    uint32_t m_readTimeout;
    TSerialOptions m_options;
};

} // namespace lumidor
