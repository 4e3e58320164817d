#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <span>

namespace lumidor {

// The byte channel between the computer and a serial X10 controller. No operation throws:
// each returns whether it worked, logs what failed, and a failure that means the port is lost
// clears Connected. The connection has no lock of its own: its callers serialise all traffic
// with the controller's port lock.
class TConnection
{
public:
    virtual ~TConnection() = default;

    // True while the port is usable. Readable from any thread.
    bool Connected() const { return m_connected.load(); }

    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Reads exactly buffer.size() bytes; false on a time-out (no log line) or a lost port.
    // RestoreBlocking switches back from the return-at-once time-outs of PollByte first.
    virtual bool Read(std::span<uint8_t> buffer, bool restoreBlocking) = 0;
    // Writes the whole buffer; false when the port failed or took fewer bytes.
    virtual bool Write(std::span<const uint8_t> buffer) = 0;
    // Takes one byte when one is waiting, without waiting.
    virtual bool PollByte(uint8_t &b) = 0;
    // Reads and clears the line-error state; returns the resulting Connected.
    virtual bool CheckErrors() = 0;

    bool WriteByte(uint8_t b);
    bool ReadBlock(std::span<uint8_t> buffer) { return Read(buffer, true); }
    bool ReadByteEx(uint8_t &b, bool restoreBlocking);
    bool ReadByte(uint8_t &b) { return ReadByteEx(b, true); }

protected:
    void SetConnected(bool connected) { m_connected.store(connected); }

private:
    std::atomic<bool> m_connected{false};
};

// Bytes as the serial log lines show them: upper-case hexadecimal without leading zeros or a
// dollar sign, separated by ", " (the bytes 04 E6 give "4, E6").
QString HexByteList(std::span<const uint8_t> bytes);

} // namespace lumidor
