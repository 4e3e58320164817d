#include "app/window_place.h"

#include "comm/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace lumidor {
namespace {
const QString Top = QStringLiteral("Top");
const QString Left = QStringLiteral("Left");
} // namespace

void RestoreWindowPlace(QWidget &window, const QWidget *parent, QLatin1String section)
{
    const int top = SettingsExist() ? Settings().ReadInteger(section, Top, 0) : 0;
    const int left = SettingsExist() ? Settings().ReadInteger(section, Left, 0) : 0;
    if (top != 0 || left != 0) {
        window.move(left, top);
    } else if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
}

void StoreWindowPlace(const QWidget &window, QLatin1String section)
{
    if (!SettingsExist())
        return;
    Settings().WriteInteger(section, Top, window.y());
    Settings().WriteInteger(section, Left, window.x());
}

} // namespace lumidor
