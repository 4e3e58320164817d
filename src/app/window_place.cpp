#include "app/window_place.h"

#include "comm/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace lumidor {

void RestoreWindowPlace(QWidget &window, const QWidget *parent, const keys::TWindowPlaceSettings &place)
{
    const int top = ReadSetting(place.Top);
    const int left = ReadSetting(place.Left);
    if (top != place.Top.Default || left != place.Left.Default) {
        window.move(left, top);
    } else if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
}

void StoreWindowPlace(const QWidget &window, const keys::TWindowPlaceSettings &place)
{
    if (!SettingsExist())
        return;
    Settings().Write(place.Top, window.y());
    Settings().Write(place.Left, window.x());
}

} // namespace lumidor
