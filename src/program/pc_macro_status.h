#pragma once

// The bookkeeping of the macros running on the computer: the count of those the user started (the
// status panels show a text while they run, status_panels.h), and the request that keeps the
// computer from going to sleep on its own while any macro runs (the computer-run timers' ones
// included).

#include "platform/power_events.h"

#include <QString>

#include <memory>

namespace lumidor {

// Main thread.
class TPCMacroStatus
{
public:
    // `keepAwake` may be nullptr (no power manager): the state still follows the counters.
    explicit TPCMacroStatus(std::unique_ptr<IKeepAwake> keepAwake);
    // Releases a request still held.
    ~TPCMacroStatus();
    TPCMacroStatus(const TPCMacroStatus &) = delete;
    TPCMacroStatus &operator=(const TPCMacroStatus &) = delete;

    // Takes the running counts (shown: started by the user, the web page or a heard macro unit;
    // hidden: started by a computer-run timer) and follows them with the panel and the request.
    void UpdatePCMacroStatus(int shown, int hidden);

    int ShownPCMacroCount() const { return m_shown; }
    int HiddenPCMacroCount() const { return m_hidden; }
    // True while the computer may go to sleep on its own.
    bool SleepAllowed() const { return m_sleepAllowed; }

private:
    std::unique_ptr<IKeepAwake> m_keepAwake;
    int m_shown = 0;
    int m_hidden = 0;
    bool m_sleepAllowed = true;
};

} // namespace lumidor
