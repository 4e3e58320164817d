#pragma once

// The program's icon in the desktop's notification area, with its menu and balloons. Where the
// desktop has no notification area (and on the offscreen platform) there is no icon at all:
// CreateTrayIcon gives nullptr and the program minimises to the taskbar instead.

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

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
    // Shows a balloon at the icon for `timeoutMs` (the desktop may shorten or lengthen it).
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutMs) = 0;

    // A double click (or the desktop's activation) of the icon.
    std::function<void()> OnActivated;
    // A click on the balloon shown last.
    std::function<void()> OnBalloonClicked;
};

class TSystemTrayIcon final : public ITrayIcon
{
public:
    TSystemTrayIcon();
    ~TSystemTrayIcon() override;

    void SetVisible(bool visible) override;
    bool Visible() const override;
    void SetIcon(const QIcon &icon) override;
    void SetToolTip(const QString &text) override;
    void SetMenu(QMenu *menu) override;
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

// True when the desktop shows tray icons (never on the offscreen platform).
bool TrayAvailable();
// The desktop's tray icon, or nullptr when there is no notification area.
std::unique_ptr<ITrayIcon> CreateTrayIcon();

} // namespace lumidor
