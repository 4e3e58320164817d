// lumidor-test: gui threaded
// The status bar against the CM11A simulator: every panel shows its whole text.

#include "simulator_window_fixture.h"

#include "support/wait_until.h"

#include <QLabel>
#include <QStatusBar>

namespace lumidor::test {
namespace {

using MainFormStatusBar = SimulatorWindowTest;

TEST_F(MainFormStatusBar, PanelsKeepTheirWholeTextsInAnEightHundredPixelWindow)
{
    ASSERT_TRUE(started);
    TMainForm &w = Open({}, true);
    w.resize(800, 600);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return !w.StatusPanel(7)->text().isEmpty(); }));
    Settle();
    int shown = 0;
    for (int i = 0; i < 9; ++i) {
        const QLabel *panel = w.StatusPanel(i);
        if (!panel->isVisible() || panel->text().isEmpty())
            continue;
        ++shown;
        const int needed = panel->fontMetrics().horizontalAdvance(panel->text());
        EXPECT_GE(panel->contentsRect().width(), needed) << i << ": " << panel->text().toStdString();
    }
    EXPECT_GE(shown, 6);
    // The window gave the panels their room rather than cut them.
    EXPECT_GE(w.width(), w.statusBar()->minimumWidth());
}

} // namespace
} // namespace lumidor::test
