#pragma once

// The program's icon in the desktop's notification area, with its menu and balloons. On the
// offscreen platform there is no icon at all: CreateTrayIcon gives nullptr and the program
// minimises to the taskbar instead. On a desktop the icon follows its notification area: one that
// starts after the program (or starts again) gets the icon when it comes, and while there is none
// the icon is not available.

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace lumidor {

// Main thread.
class ITrayIcon
{
public:
    virtual ~ITrayIcon() = default;

    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    virtual void SetIcon(const QIcon &icon) = 0;
    virtual void SetToolTip(const QString &text) = 0;
    // The menu the icon opens (not owned; it must outlive the icon's use of it).
    virtual void SetMenu(QMenu *menu) = 0;
    // The desktop's notification area is there to show the icon.
    virtual bool Available() const = 0;
    // Shows a balloon at the icon for `timeoutMs` (the desktop may shorten or lengthen it).
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutMs) = 0;

    // A double click (or the desktop's activation) of the icon.
    std::function<void()> OnActivated;
    // A click on the balloon shown last.
    std::function<void()> OnBalloonClicked;
    // The notification area came or went (Available() tells which).
    std::function<void()> OnAvailabilityChanged;
};

class TSystemTrayIcon final : public ITrayIcon
{
public:
    // How often the desktop is asked whether its notification area is there.
    static constexpr int WatchIntervalMs = 1000;

    TSystemTrayIcon();
    ~TSystemTrayIcon() override;

    void SetVisible(bool visible) override;
    bool Visible() const override;
    void SetIcon(const QIcon &icon) override;
    void SetToolTip(const QString &text) override;
    void SetMenu(QMenu *menu) override;
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override;
    bool Available() const override { return m_available; }

private:
    void Watch();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QTimer> m_watch;
    bool m_available = false;
};

// True when the desktop shows tray icons now (never on the offscreen platform).
bool TrayAvailable();
// The desktop's tray icon, or nullptr where no desktop can show one (the offscreen platform).
std::unique_ptr<ITrayIcon> CreateTrayIcon();

} // namespace lumidor
