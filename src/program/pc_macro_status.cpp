/*
 * Follows the running macro counts with a single keep-awake request, asked for when their sum
 * leaves zero and released when it returns to zero; from counts (1,0) to (1,1) nothing happens.
 */
#include "program/pc_macro_status.h"

#include "comm/log.h"
#include "platform/power_events.h"

namespace lumidor {

TPCMacroStatus::TPCMacroStatus(std::unique_ptr<IKeepAwake> keepAwake) : m_keepAwake(std::move(keepAwake)) {}

TPCMacroStatus::~TPCMacroStatus()
{
    if (!m_sleepAllowed && m_keepAwake)
        m_keepAwake->Release();
}

void TPCMacroStatus::UpdatePCMacroStatus(int shown, int hidden)
{
    m_shown = shown;
    m_hidden = hidden;
    const bool running = shown + hidden > 0;
    if (running && m_sleepAllowed) {
        AddToLog(QStringLiteral("Preventing computer initiated sleep as PC macro is running"));
        if (!m_keepAwake || !m_keepAwake->Request())
            AddToLog(QStringLiteral("SetThreadExecutionState failed"));
        // Set even after a failed request, so that failure is logged once and not at every count
        // change.
        m_sleepAllowed = false;
    } else if (!running && !m_sleepAllowed) {
        AddToLog(QStringLiteral("Resuming computer initiated sleep as no PC macros are running"));
        if (!m_keepAwake || !m_keepAwake->Release())
            AddToLog(QStringLiteral("SetThreadExecutionState failed"));
        m_sleepAllowed = true;
    }
}

} // namespace lumidor
