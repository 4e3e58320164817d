/*
 * Connects clicks on the status bar's panels with the program's actions. A click triggers a
 * QAction, so a disabled action does nothing. Setting the clock and stopping macros ask the user
 * first, and some panels react only while they show a text.
 */
#include "app/status_bar_clicks.h"

#include "app/main_actions.h"
#include "app/status_bar_view.h"
#include "platform/ui/message_dlg.h"

#include <QAction>

namespace lumidor {

namespace {

bool Confirmed(const char *question)
{
    return CenteredMessageDlg(QString::fromLatin1(question), TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

} // namespace

void WireStatusBarClicks(TStatusBarPanels &panels, TMainActions &actions, std::function<int()> shownPCMacros)
{
    using namespace StatusPanels;
    using W = TStatusBarPanels::TClickWhen;
    TMainActions *a = &actions;
    // Looks the action up at the click, not while wiring; `actions` must therefore outlive the
    // panels.
    const auto run = [a](TActionId id) { return [a, id] { a->Action(id)->trigger(); }; };
    panels.OnClick(Connection, run(TActionId::StatusRequest), W::Always);
    panels.OnClick(
        Clock,
        [a] {
            QAction *setClock = a->Action(TActionId::SetClock);
            // Tested before asking, so that the user does not confirm something a disabled action
            // would then ignore.
            if (setClock->isEnabled() && Confirmed(AdjustClockQuestion))
                setClock->trigger();
        },
        W::Always);
    panels.OnClick(Firmware, run(TActionId::Statistics), W::WithText);
    // The house codes are set on the options' first page.
    const auto options = [a] {
        QAction *action = a->Action(TActionId::Options);
        action->setData(0);
        action->trigger();
    };
    panels.OnClick(ActiveHouse, options, W::WithText);
    panels.OnClick(MonitoredHouse, options, W::WithText);
    panels.OnClick(Sync, run(TActionId::Download), W::Always);
    panels.OnClick(MemoryUse, run(TActionId::Statistics), W::WithText);
    panels.OnClick(Battery, run(TActionId::NewBatteriesPlaced), W::Always);
    panels.OnClick(
        PCMacros,
        [a, shownPCMacros = std::move(shownPCMacros)] {
            // The count is taken at each click; with no macros shown there is no question.
            if (shownPCMacros() > 0 && Confirmed(StopPCMacrosQuestion))
                a->Action(TActionId::StopRunningShownPCMacros)->trigger();
        },
        W::Always);
}

} // namespace lumidor
