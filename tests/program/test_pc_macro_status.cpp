/*
 * Checks how the counts of shown and hidden running PC macros become a keep-awake request, log
 * lines and the status panel's text. Each status owns its fake, which writes to a record held by
 * the test, so the record can be read while the status lives and after it is gone. Pending log
 * lines outlast a single test, so a test that compares them empties them first.
 */
#include "comm/log.h"
#include "platform/power_events.h"
#include "program/pc_macro_status.h"
#include "program/status_panels.h"

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

// Writes to a record the test keeps beyond the status that owns the fake.
class TFakeKeepAwake final : public IKeepAwake
{
public:
    struct TRecord
    {
        bool agree = true;
        bool held = false;
        QStringList calls;
    };
    explicit TFakeKeepAwake(TRecord &record) : r(record) {}
    bool Request() override
    {
        r.calls << QStringLiteral("Request");
        // A refused request holds nothing, so the Release() that follows returns false too.
        r.held = r.agree;
        return r.agree;
    }
    bool Release() override
    {
        r.calls << QStringLiteral("Release");
        const bool was = r.held;
        r.held = false;
        return was;
    }
    TRecord &r;
};

// Takes the pending lines, so each call returns only what was logged since the last one. The text
// after the first " : " is kept; a line without that separator gives an empty string.
QStringList LogTexts()
{
    QStringList texts;
    for (const QString &line : TakePendingLogLines())
        texts << line.section(QStringLiteral(" : "), 1);
    return texts;
}

const QString Preventing = QStringLiteral("Preventing computer initiated sleep as PC macro is running");
const QString Resuming = QStringLiteral("Resuming computer initiated sleep as no PC macros are running");
const QString Failed = QStringLiteral("SetThreadExecutionState failed");

} // namespace

TEST(PCMacroStatus, KeepAwakeFollowsAllRunningMacrosAndThePanelOnlyTheShownOnes)
{
    TakePendingLogLines();
    TFakeKeepAwake::TRecord keepAwake;
    TPCMacroStatus status(std::make_unique<TFakeKeepAwake>(keepAwake));
    const struct
    {
        // Totals, not changes. One status goes through all the steps, so each row depends on the
        // one before: from {0, 1} to {0, 2} macros keep running and no new request is due.
        int shown, hidden;
        QString panel;
        bool sleepAllowed;
        QStringList calls; // keep-awake calls of this step
        QStringList log;
    } steps[] = {
        // Two computer-run timers' macros, none of the user's: no text, but kept awake.
        {0, 1, QString(), false, {QStringLiteral("Request")}, {Preventing}},
        {0, 2, QString(), false, {}, {}},
        {1, 2, QStringLiteral("Macro running on PC..."), false, {}, {}},
        {1, 0, QStringLiteral("Macro running on PC..."), false, {}, {}},
        {0, 0, QString(), true, {QStringLiteral("Release")}, {Resuming}},
        {0, 0, QString(), true, {}, {}},
        // Counts far beyond a byte are still counts.
        {300, 0, QStringLiteral("Macro running on PC..."), false, {QStringLiteral("Request")}, {Preventing}},
    };
    for (const auto &s : steps) {
        keepAwake.calls.clear();
        status.UpdatePCMacroStatus(s.shown, s.hidden);
        TStatusBarState state;
        state.ShownPCMacros = status.ShownPCMacroCount();
        EXPECT_EQ(PresentStatusBar(state)[StatusPanels::PCMacros].Text, s.panel) << s.shown << "/" << s.hidden;
        EXPECT_EQ(status.SleepAllowed(), s.sleepAllowed) << s.shown << "/" << s.hidden;
        EXPECT_EQ(keepAwake.calls, s.calls) << s.shown << "/" << s.hidden;
        EXPECT_EQ(LogTexts(), s.log) << s.shown << "/" << s.hidden;
    }
    // Cut to a byte, 300 would be 44, which still shows the panel's text; only the count itself
    // tells them apart.
    EXPECT_EQ(status.ShownPCMacroCount(), 300);
}

TEST(PCMacroStatus, RefusedRequestIsLoggedAndTheStateStillSwitches)
{
    TakePendingLogLines();
    TFakeKeepAwake::TRecord keepAwake;
    keepAwake.agree = false;
    {
        TPCMacroStatus status(std::make_unique<TFakeKeepAwake>(keepAwake));
        status.UpdatePCMacroStatus(1, 0);
        EXPECT_FALSE(status.SleepAllowed());
        EXPECT_EQ(LogTexts(), (QStringList{Preventing, Failed}));
        status.UpdatePCMacroStatus(0, 0);
        EXPECT_TRUE(status.SleepAllowed());
        // Nothing was held, so the release reports failure as well and is logged the same way.
        EXPECT_EQ(LogTexts(), (QStringList{Resuming, Failed}));
    }
    // Without a power manager the same.
    TPCMacroStatus none(nullptr);
    none.UpdatePCMacroStatus(0, 1);
    EXPECT_FALSE(none.SleepAllowed());
    EXPECT_EQ(LogTexts(), (QStringList{Preventing, Failed}));
}

TEST(PCMacroStatus, AHeldRequestEndsWithTheStatus)
{
    TFakeKeepAwake::TRecord keepAwake;
    {
        TPCMacroStatus status(std::make_unique<TFakeKeepAwake>(keepAwake));
        status.UpdatePCMacroStatus(0, 1);
        EXPECT_TRUE(keepAwake.held);
    }
    // Only Release() clears `held` here, so the status must have called it when it was destroyed.
    EXPECT_FALSE(keepAwake.held);
}
