#include "app/bars/status_bar_clicks.h"

#include "app/bars/status_bar_view.h"
#include "app/window/main_actions.h"

#include <QAction>

#include <optional>

namespace lumidor {

namespace {

// The action that runs what the click runs.
std::optional<TActionId> ClickAction(const TStatusClick &click)
{
    switch (click.Target) {
    case TStatusClickTarget::Nothing:
        break;
    case TStatusClickTarget::Command:
        for (const TActionInfo &info : ActionTable()) {
            if (info.Rule == TEnableRule::Command && info.Command == click.Command)
                return info.Id;
        }
        break;
    case TStatusClickTarget::Statistics:
        return TActionId::Statistics;
    case TStatusClickTarget::Options:
        return TActionId::Options;
    }
    return std::nullopt;
}

} // namespace

void WireStatusBarClicks(TStatusBarPanels &panels, TMainActions &actions, std::function<void()> updateActions,
                         std::function<TStatusClick(int panel)> decide)
{
    panels.OnClick([&actions, update = std::move(updateActions), decide = std::move(decide)](int panel) {
        const TStatusClick click = decide(panel);
        const std::optional<TActionId> id = ClickAction(click);
        if (!id)
            return;
        // Run by the program itself, the action is brought up to date first, like a user's click.
        if (update)
            update();
        QAction *action = actions.Action(*id);
        // The options action's data is the page it opens on.
        if (click.Target == TStatusClickTarget::Options)
            action->setData(int(click.Page));
        action->trigger();
    });
}

} // namespace lumidor
