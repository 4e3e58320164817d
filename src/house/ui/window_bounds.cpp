#include "house/ui/window_bounds.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "platform/ui/main_widget.h"

#include <QWidget>

#include <algorithm>

namespace lumidor {

void RestoreWindowBounds(QWidget &window, const TWindowBoundsKeys &keys, const TWindowBounds &defaults)
{
    const TThreadRegistryIniFile &settings = Settings();
    const int top = settings.ReadInteger(keys.Section, keys.Top, defaults.Top);
    const int left = settings.ReadInteger(keys.Section, keys.Left, defaults.Left);
    const int height = settings.ReadInteger(keys.Section, keys.Height, defaults.Height);
    const int width = settings.ReadInteger(keys.Section, keys.Width, defaults.Width);
    if (top == defaults.Top && left == defaults.Left && height == defaults.Height &&
        width == defaults.Width) {
        CenterOverOwner(&window, nullptr);
        return;
    }
    const QSize least = window.minimumSizeHint();
    window.resize(std::max(width, least.width()), std::max(height, least.height()));
    window.move(left, top);
}

void SaveWindowBounds(const QWidget &window, const TWindowBoundsKeys &keys, const QString &what)
{
    try {
        TThreadRegistryIniFile &settings = Settings();
        settings.WriteInteger(keys.Section, keys.Top, window.y());
        settings.WriteInteger(keys.Section, keys.Left, window.x());
        settings.WriteInteger(keys.Section, keys.Height, window.height());
        settings.WriteInteger(keys.Section, keys.Width, window.width());
    } catch (const std::exception &e) {
        AddToErrorLog(QStringLiteral("Saving the ") + what + QStringLiteral("'s bounds failed: ") +
                      ExceptionText(e));
    }
}

} // namespace lumidor
