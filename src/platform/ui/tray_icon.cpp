#include "platform/ui/tray_icon.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace lumidor {

TSystemTrayIcon::TSystemTrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>())
{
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
    if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<ITrayIcon> CreateTrayIcon()
{
    if (!TrayAvailable())
        return nullptr;
    return std::make_unique<TSystemTrayIcon>();
}

} // namespace lumidor
