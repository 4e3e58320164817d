/*
 * Draws the status bar as a row of labels, some with a picture label in front, and turns left
 * clicks on them into callbacks. The constructor creates the labels and shows a first
 * "Connecting..." view; after that each Show replaces texts, colours and pictures as a whole.
 * OnClick hangs a small event filter on a label, because a QLabel has no clicked signal of its
 * own.
 */
#include "app/status_bar_view.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>

namespace lumidor {

namespace {

// A click on a status panel runs its command.
class TPanelClick final : public QObject
{
public:
    // The label is the parent, so the filter is deleted together with it and m_panel cannot
    // dangle.
    TPanelClick(QLabel *panel, std::function<void()> click, TStatusBarPanels::TClickWhen when)
        : QObject(panel), m_panel(panel), m_click(std::move(click)), m_when(when)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Whether there is a text is checked at the moment of the click, so one filter serves the
        // panel through all later views.
        if (watched == m_panel && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            (m_when == TStatusBarPanels::TClickWhen::Always || !m_panel->text().isEmpty())) {
            m_click();
            // The release is used up here; events that do not match go on to the label.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *m_panel;
    std::function<void()> m_click;
    TStatusBarPanels::TClickWhen m_when;
};

// The panels that can show a picture in front of their text.
bool HasPicture(int panel)
{
    using namespace StatusPanels;
    return panel == Connection || panel == Clock || panel == Sync || panel == MemoryUse || panel == Battery;
}

} // namespace

TStatusBarPanels::TStatusBarPanels(QStatusBar &bar, std::function<QIcon(TStatusPicture)> pictures)
    : QObject(&bar), m_pictures(std::move(pictures))
{
    // The picture is added before its panel, which puts it on the left. Panels without a picture
    // keep a null entry in m_icons.
    for (int i = 0; i < StatusPanels::Count; ++i) {
        if (HasPicture(i)) {
            auto *icon = new QLabel(&bar);
            icon->setObjectName(QStringLiteral("StatusPanelIcon%1").arg(i));
            icon->setContentsMargins(4, 0, 0, 0);
            icon->setVisible(false);
            bar.addWidget(icon);
            m_icons[std::size_t(i)] = icon;
        }
        auto *panel = new QLabel(&bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setContentsMargins(4, 0, 4, 0);
        bar.addWidget(panel);
        m_panels[std::size_t(i)] = panel;
    }
    TStatusBarView first;
    first[StatusPanels::Connection] = {QStringLiteral("Connecting..."), TStatusPicture::Inactive,
                                       TStatusColour::Default};
    // This already calls `pictures` for the Inactive picture, so the function must be usable while
    // the panels are being constructed.
    Show(first);
    m_panels[StatusPanels::Clock]->setToolTip(
        QStringLiteral("Difference between the controller's clock and this computer's"));
}

void TStatusBarPanels::Show(const TStatusBarView &view)
{
    for (std::size_t i = 0; i < view.size(); ++i) {
        const TStatusPanelView &shown = view[i];
        QLabel *panel = m_panels[i];
        panel->setText(shown.Text);
        // An empty text hides the label, so it takes no room in the bar; the picture is shown or
        // hidden on its own below.
        panel->setVisible(!shown.Text.isEmpty());
        switch (shown.Colour) {
        case TStatusColour::Default:
            // An empty style sheet removes the colour of an earlier view and gives the label its
            // inherited one back.
            panel->setStyleSheet(QString());
            break;
        case TStatusColour::Black:
            panel->setStyleSheet(QStringLiteral("color: black"));
            break;
        case TStatusColour::Red:
            panel->setStyleSheet(QStringLiteral("color: red"));
            break;
        }
        // Null for panels without a picture label: a picture given for one of those is ignored.
        if (QLabel *icon = m_icons[i]) {
            const bool visible = shown.Picture != TStatusPicture::None;
            if (visible)
                icon->setPixmap(m_pictures(shown.Picture).pixmap(16, 16));
            icon->setVisible(visible);
        }
    }
}

QLabel *TStatusBarPanels::Panel(int index) const
{
    // An index out of range gives nullptr, and OnClick then does nothing.
    return index >= 0 && index < StatusPanels::Count ? m_panels[std::size_t(index)] : nullptr;
}

void TStatusBarPanels::OnClick(int panel, std::function<void()> click, TClickWhen when)
{
    // Calling this twice for a panel adds a second filter. Qt asks the newest first, so the older
    // one gets the click only when the newer does not take it.
    if (QLabel *label = Panel(panel))
        new TPanelClick(label, std::move(click), when);
}

} // namespace lumidor
