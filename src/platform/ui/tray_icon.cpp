#include "platform/ui/tray_icon.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace lumidor {

namespace {

bool DesktopPlatform()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

} // namespace

TSystemTrayIcon::TSystemTrayIcon()
    : m_icon(std::make_unique<QSystemTrayIcon>()), m_watch(std::make_unique<QTimer>()),
      m_available(TrayAvailable())
{
    // The notification area may start after the program (a panel started later) or start again:
    // the desktop has no notice of it that every desktop sends, so it is looked for.
    m_watch->setInterval(WatchIntervalMs);
    QObject::connect(m_watch.get(), &QTimer::timeout, m_icon.get(), [this] { Watch(); });
    m_watch->start();
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A single click opens the menu on most desktops; the double click (or
                         // the desktop's own activation where there is no menu) opens the window.
                         if (reason == QSystemTrayIcon::DoubleClick && OnActivated)
                             OnActivated();
                     });
    QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, m_icon.get(), [this] {
        if (OnBalloonClicked)
            OnBalloonClicked();
    });
}

TSystemTrayIcon::~TSystemTrayIcon() = default;

void TSystemTrayIcon::Watch()
{
    const bool available = TrayAvailable();
    if (available == m_available)
        return;
    m_available = available;
    // An icon shown while there was no area (or in the area that went) is docked anew.
    if (available && m_icon->isVisible()) {
        m_icon->hide();
        m_icon->show();
    }
    if (OnAvailabilityChanged)
        OnAvailabilityChanged();
}

void TSystemTrayIcon::SetVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool TSystemTrayIcon::Visible() const
{
    return m_icon->isVisible();
}

void TSystemTrayIcon::SetIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
}

void TSystemTrayIcon::SetToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void TSystemTrayIcon::SetMenu(QMenu *menu)
{
    m_icon->setContextMenu(menu);
}

void TSystemTrayIcon::ShowBalloon(const QString &title, const QString &text, int timeoutMs)
{
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

bool TrayAvailable()
{
    return DesktopPlatform() && QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<ITrayIcon> CreateTrayIcon()
{
    if (!DesktopPlatform())
        return nullptr;
    return std::make_unique<TSystemTrayIcon>();
}

} // namespace lumidor
