#pragma once

// The status bar's panels in a QStatusBar, one a row of the program's table of status panels
// (program/status_panels.h): shows what the program built for them and tells which panel was
// clicked. The panels share the bar's width and never widen the window: each shows its whole
// text, and the least important ones that have no room are left out (SharePanelWidths; their
// texts are the bar's tool tip). The bar shows no status tips over them. Main thread only.

#include "program/status_panels.h"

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

    // A left click on a panel runs `click` with the panel's id; what it does is the program's to
    // decide.
    void OnClick(std::function<void(int panel)> click);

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
