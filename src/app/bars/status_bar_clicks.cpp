#include "app/bars/status_bar_clicks.h"

#include "app/window/main_actions.h"
#include "app/bars/status_bar_view.h"
#include "platform/ui/message_dlg.h"

#include <QAction>

namespace lumidor {

namespace {

bool Confirmed(const char *question)
{
    return CenteredMessageDlg(QString::fromLatin1(question), TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

} // namespace

void WireStatusBarClicks(TStatusBarPanels &panels, TMainActions &actions, std::function<void()> updateActions,
                         std::function<int()> shownPCMacros)
{
    using namespace StatusPanels;
    using W = TStatusBarPanels::TClickWhen;
    TMainActions *a = &actions;
    // An action run by the program itself is brought up to date first, like a user's click.
    const auto action = [a, update = std::move(updateActions)](TActionId id) {
        if (update)
            update();
        return a->Action(id);
    };
    const auto run = [action](TActionId id) { return [action, id] { action(id)->trigger(); }; };
    panels.OnClick(Connection, run(TActionId::StatusRequest), W::Always);
    panels.OnClick(
        Clock,
        [action] {
            if (action(TActionId::SetClock)->isEnabled() && Confirmed(AdjustClockQuestion))
                action(TActionId::SetClock)->trigger();
        },
        W::Always);
    panels.OnClick(Firmware, run(TActionId::Statistics), W::WithText);
    // The house codes are set on the options' first page.
    const auto options = [action] {
        QAction *options = action(TActionId::Options);
        options->setData(0);
        options->trigger();
    };
    panels.OnClick(ActiveHouse, options, W::WithText);
    panels.OnClick(MonitoredHouse, options, W::WithText);
    panels.OnClick(Sync, run(TActionId::Download), W::Always);
    panels.OnClick(MemoryUse, run(TActionId::Statistics), W::WithText);
    panels.OnClick(Battery, run(TActionId::NewBatteriesPlaced), W::Always);
    panels.OnClick(
        PCMacros,
        [action, shownPCMacros = std::move(shownPCMacros)] {
            if (shownPCMacros() > 0 && Confirmed(StopPCMacrosQuestion))
                action(TActionId::StopRunningShownPCMacros)->trigger();
        },
        W::Always);
}

} // namespace lumidor
