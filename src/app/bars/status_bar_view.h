#pragma once

// The status bar's nine panels in a QStatusBar: shows what the presenter computed
// (status_bar_presenter.h) and runs a panel's command when it is clicked. The panels share the
// bar's width and never widen the window: each shows its whole text, and the least important
// ones that have no room are left out (SharePanelWidths; their texts are the bar's tool tip). The
// bar shows no status tips over them. Main thread only.

#include "program/status_bar_presenter.h"

#include <QIcon>
#include <QObject>

#include <array>
#include <functional>

class QLabel;
class QStatusBar;
class QStyle;

namespace lumidor {

class TStatusPanelLabel;
class TStatusPanelRow;

class TStatusBarPanels final : public QObject
{
public:
    // `pictures` gives each picture's icon.
    TStatusBarPanels(QStatusBar &bar, std::function<QIcon(TStatusPicture)> pictures);

    void Show(const TStatusBarView &view);
    QLabel *Panel(int index) const;
    // The panel's whole text is on screen: it has one and had room for it.
    bool ShowsWholeText(int index) const;

    enum class TClickWhen
    {
        Always,
        WithText
    };
    // A left click on the panel runs `click`; with WithText only while the panel shows a text.
    void OnClick(int panel, std::function<void()> click, TClickWhen when);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStatusBar &m_bar;
    std::function<QIcon(TStatusPicture)> m_pictures;
    TStatusPanelRow *m_row = nullptr;
    std::array<TStatusPanelLabel *, StatusPanels::Count> m_panels{};
};

// The pictures the panels show: the connection's state, the clock, the interface memory and the
// battery.
QIcon StatusPictureIcon(TStatusPicture picture, const QStyle &style);

} // namespace lumidor
