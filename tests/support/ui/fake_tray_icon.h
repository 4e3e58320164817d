#pragma once

#include "platform/ui/tray_icon.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>


namespace lumidor::test {

// A tray icon that records what the program asked of it; a test fires its clicks and makes the
// notification area come and go.
class TFakeTrayIcon final : public ITrayIcon
{
public:
    struct TBalloon
    {
        QString Title;
        QString Text;
        int TimeoutMs = 0;
    };

    void SetVisible(bool visible) override { m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void SetIcon(const QIcon &icon) override
    {
        Icon = icon;
        ++IconChanges;
    }
    void SetToolTip(const QString &text) override { ToolTip = text; }
    void SetMenu(QMenu *menu) override { Menu = menu; }
    void ShowBalloon(const QString &title, const QString &text, int timeoutMs) override
    {
        Balloons.append({title, text, timeoutMs});
    }
    bool Available() const override { return m_available; }

    void SetAvailable(bool available)
    {
        m_available = available;
        if (OnAvailabilityChanged)
            OnAvailabilityChanged();
    }

    void DoubleClick()
    {
        if (OnActivated)
            OnActivated();
    }
    void ClickBalloon()
    {
        if (OnBalloonClicked)
            OnBalloonClicked();
    }

    QIcon Icon;
    int IconChanges = 0;
    QString ToolTip;
    QPointer<QMenu> Menu;
    QList<TBalloon> Balloons;

private:
    bool m_visible = false;
    bool m_available = true;
};

} // namespace lumidor::test
