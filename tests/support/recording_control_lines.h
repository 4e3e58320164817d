#pragma once

#include "platform/control_lines.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace lumidor::test {

// Records every change of the control lines with a steady-clock time stamp, for drivers that
// speak through DTR and RTS (a pseudo-terminal has no modem lines to watch).
class RecordingControlLines final : public IControlLines
{
public:
    struct Change
    {
        std::chrono::steady_clock::time_point at;
        char line; // 'D' for DTR, 'R' for RTS
        bool high;
    };

    bool SetDTR() override { return Record('D', true); }
    bool ClearDTR() override { return Record('D', false); }
    bool SetRTS() override { return Record('R', true); }
    bool ClearRTS() override { return Record('R', false); }

    std::vector<Change> Changes() const
    {
        std::lock_guard guard(m_lock);
        return m_changes;
    }
    // Every call from now on returns this (the lines still record).
    void SetResult(bool result)
    {
        std::lock_guard guard(m_lock);
        m_result = result;
    }

private:
    bool Record(char line, bool high)
    {
        std::lock_guard guard(m_lock);
        m_changes.push_back({std::chrono::steady_clock::now(), line, high});
        return m_result;
    }

    mutable std::mutex m_lock;
    std::vector<Change> m_changes;
    bool m_result = true;
};

} // namespace lumidor::test
