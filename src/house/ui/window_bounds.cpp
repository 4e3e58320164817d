#include "house/ui/window_bounds.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "platform/ui/main_widget.h"

#include <QWidget>

#include <algorithm>

namespace lumidor {

void RestoreWindowBounds(QWidget &window, const keys::TWindowBoundsSettings &bounds)
{
    const TThreadRegistryIniFile &settings = Settings();
    const int top = settings.Read(bounds.Top);
    const int left = settings.Read(bounds.Left);
    const int height = settings.Read(bounds.Height);
    const int width = settings.Read(bounds.Width);
    if (top == bounds.Top.Default && left == bounds.Left.Default && height == bounds.Height.Default &&
        width == bounds.Width.Default) {
        CenterOverOwner(&window, nullptr);
        return;
    }
    const QSize least = window.minimumSizeHint();
    window.resize(std::max(width, least.width()), std::max(height, least.height()));
    window.move(left, top);
}

void SaveWindowBounds(const QWidget &window, const keys::TWindowBoundsSettings &bounds, const QString &what)
{
    try {
        TThreadRegistryIniFile &settings = Settings();
        settings.Write(bounds.Top, window.y());
        settings.Write(bounds.Left, window.x());
        settings.Write(bounds.Height, window.height());
        settings.Write(bounds.Width, window.width());
    } catch (const std::exception &e) {
        AddToErrorLog(QStringLiteral("Saving the ") + what + QStringLiteral("'s bounds failed: ") +
                      ExceptionText(e));
    }
}

} // namespace lumidor
