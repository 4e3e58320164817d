#pragma once

// The status bar's nine panels as labels in a QStatusBar: shows what the presenter computed
// (status_bar_presenter.h) and runs a panel's command when it is clicked. Main thread only.

#include "app/status_bar_presenter.h"

#include <QIcon>
#include <QObject>

#include <array>
#include <functional>

class QLabel;
class QStatusBar;

namespace lumidor {

class TStatusBarPanels final : public QObject
{
public:
    // `pictures` gives each picture's icon.
    TStatusBarPanels(QStatusBar &bar, std::function<QIcon(TStatusPicture)> pictures);

    void Show(const TStatusBarView &view);
    QLabel *Panel(int index) const;

    enum class TClickWhen
    {
        Always,
        WithText
    };
    // A left click on the panel runs `click`; with WithText only while the panel shows a text.
    void OnClick(int panel, std::function<void()> click, TClickWhen when);

private:
    std::function<QIcon(TStatusPicture)> m_pictures;
    std::array<QLabel *, StatusPanels::Count> m_panels{};
    std::array<QLabel *, StatusPanels::Count> m_icons{};
};

} // namespace lumidor
