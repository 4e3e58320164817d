#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

#include <termios.h>

namespace lumidor {

// Time-outs in milliseconds with the classic comm-port meaning, enforced as poll() deadlines:
// a read ends when the buffer is full, when the gap after a received byte exceeds the interval,
// or when the total (multiplier per requested byte plus constant) has passed. An interval of
// kReturnAtOnce with both totals 0 takes what is waiting and never waits. A write ends when all
// bytes went or its total (multiplier per byte plus constant) has passed. A total of 0 with an
// ordinary interval never ends by the total.
struct SerialTimeouts
{
    static constexpr uint32_t kReturnAtOnce = 0xFFFFFFFFu;
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

// Line errors since the previous query, in the bits of the classic comm error mask.
enum SerialLineError : uint32_t
{
    kLineRxOverflow = 0x01, // input buffer overflow
    kLineOverrun = 0x02,    // character lost by the UART
    kLineParity = 0x04,
    kLineFrame = 0x08,
    kLineBreak = 0x10,
};

// Our own thin layer over a POSIX terminal device: every call returns 0 or the errno of the
// call that failed, and never logs. Not thread-safe: its owner serialises all calls.
class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // The device path for a "Com port" setting: a plain device name is looked up under /dev
    // ("ttyUSB0" -> "/dev/ttyUSB0"), an absolute path is taken as it stands. Empty for
    // anything else: relative paths, "." or ".." components, empty components, control
    // characters.
    static QString DevicePath(const QString &portName);
    // True for the errors that mean "this line cannot do that" (a pseudo-terminal has no modem
    // lines and no error counters), as opposed to a lost or broken port.
    static bool IsUnsupported(int error);

    // Opens an existing character device for reading and writing, non-blocking underneath,
    // and exclusively: TIOCEXCL refuses later opens by ordinary users and an advisory flock
    // refuses every other opener that honours it (root included). A port held by another
    // program gives EBUSY. Probes once which optional features the line has.
    int Open(const QString &path);
    int Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    // Raw 4800 baud, 8 data bits, no parity, 1 stop bit, receiver on, modem status ignored,
    // no hardware or software flow control.
    int BuildLineSettings(termios &settings) const;
    int ApplyLineSettings(const termios &settings);

    int Read(std::span<uint8_t> buffer, const SerialTimeouts &timeouts, std::size_t &got);
    int Write(std::span<const uint8_t> buffer, const SerialTimeouts &timeouts, std::size_t &put);
    // Waits until every written byte has left.
    int Drain();

    bool HasModemLines() const { return m_hasModemLines; }
    bool HasErrorCounters() const { return m_hasErrorCounters; }
    // Raises (on) or lowers one or more TIOCM_* lines.
    int SetModemLines(int lines, bool on);
    // Reads the line errors since the previous call (or since Open) into mask (SerialLineError
    // bits). A line without error counters reports none, but a hung-up line fails with EIO.
    int TakeLineErrors(uint32_t &mask);

private:
    int CheckHangUp() const;

    int m_fd = -1;
    bool m_hasModemLines = false;
    bool m_hasErrorCounters = false;
    struct Counters
    {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } m_counters;
};

} // namespace lumidor
