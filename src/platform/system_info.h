#pragma once

// Figures about the computer the program runs on: its memory (the about box) and how long it
// has been running (the statistics).

#include <QString>

#include <cstdint>
#include <optional>

namespace lumidor {

struct TMemoryStatus
{
    // The physical memory the system has, in bytes.
    std::uint64_t TotalPhys = 0;
    // The share of it in use, 0 to 100 (what is not available to new programs).
    int MemoryLoad = 0;
};

// Read from a meminfo file ("MemTotal" and "MemAvailable" in kB); none when it cannot be read.
std::optional<TMemoryStatus> ReadMemoryStatus(const QString &meminfo = QStringLiteral("/proc/meminfo"));

// Seconds since the system started (the first figure of an uptime file); none when it cannot
// be read.
std::optional<double> ReadSystemUptime(const QString &uptime = QStringLiteral("/proc/uptime"));

} // namespace lumidor
