/*
 * Puts a row of self-painted labels into the status bar and fits their texts to the width there
 * is. Show sets text, colour and picture on each label, then has the row arrange them: the row
 * collects the wanted widths, lets SharePanelWidths divide its own width and places the labels by
 * hand. Resizes, layout requests and panels shown or hidden lead to the same arranging step, which
 * also records which panels got their whole text. Clicks are caught by event filters that pass on
 * the panel's index.
 */
#include "app/bars/status_bar_view.h"

#include "house/ui/device_pictures.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace lumidor {

namespace {

constexpr int PictureSide = 16;

// A left click on a status panel tells which one.
class TPanelClick final : public QObject
{
public:
    TPanelClick(QLabel *panel, int id, std::function<void(int)> click)
        : QObject(panel), m_panel(panel), m_id(id), m_click(std::move(click))
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_panel && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_click(m_id);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *m_panel;
    int m_id;
    std::function<void(int)> m_click;
};

QPixmap DrawBattery()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(60, 64, 72);
    // A battery on its side: body, charge and the positive terminal at the right.
    p.setPen(QPen(outline, 2.5));
    p.setBrush(QColor(250, 250, 248));
    p.drawRoundedRect(QRectF(2.5, 8.5, 23, 15), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 170, 80));
    p.drawRect(QRectF(5.5, 11.5, 11, 9));
    p.setBrush(outline);
    p.drawRoundedRect(QRectF(26, 12.5, 4, 7), 1, 1);
    return pixmap;
}

} // namespace

// One panel: its picture at the left edge, its text after it, a thin line at its right edge. Its
// margins hold the picture and the room after the text, so the contents are the text's place.
class TStatusPanelLabel final : public QLabel
{
public:
    TStatusPanelLabel(bool pictureSlot, QWidget *parent) : QLabel(parent)
    {
        // With a slot the left margin is 22: one pixel, the picture's 16 and a gap of 5 before the
        // text. It stays reserved when the picture is cleared, so the text does not shift.
        setContentsMargins(pictureSlot ? PictureSide + 6 : 4, 0, 6, 0);
    }

    void SetPicture(const QIcon &picture)
    {
        m_picture = picture;
        update();
    }
    // The width the whole text needs (none without a text).
    int WantedWidth() const
    {
        if (text().isEmpty())
            return 0;
        const QMargins margins = contentsMargins();
        // The exact advance, rounded up: one rounded down cuts the last letter.
        return margins.left() + qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + margins.right();
    }
    QSize sizeHint() const override { return QSize(WantedWidth(), QLabel::sizeHint().height()); }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!m_picture.isNull())
            m_picture.paint(&p, QRect(1, (height() - PictureSide) / 2, PictureSide, PictureSide));
        const QRect place = contentsRect();
        p.setPen(palette().color(QPalette::WindowText));
        // A panel squeezed below its margins has a contents width below zero (0 - 28 = -28), hence
        // the floor at 0 before eliding.
        p.drawText(place, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, std::max(place.width(), 0)));
        if (width() > 1) {
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(width() - 1, 2, width() - 1, height() - 3);
        }
    }

private:
    QIcon m_picture;
};

// The panels side by side, sharing the row's width.
class TStatusPanelRow final : public QWidget
{
public:
    explicit TStatusPanelRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("StatusPanels"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void Add(TStatusPanelLabel *panel)
    {
        // Whole and the width arrays go by the order of adding, the owner's array by the table's
        // Id: the two agree only while the table lists its ids from 0 upwards without gaps.
        m_panels.push_back(panel);
        // A panel shown, hidden or given a text by itself takes its share again.
        panel->installEventFilter(this);
    }
    bool Whole(int index) const { return m_whole[std::size_t(index)]; }

    void Arrange()
    {
        TPanelWidths wanted{};
        // isHidden, not isVisible: a panel's text counts even while the window itself is not on
        // screen yet, so the first arranging already works with real widths.
        for (std::size_t i = 0; i < m_panels.size(); ++i)
            wanted[i] = m_panels[i]->isHidden() ? 0 : m_panels[i]->WantedWidth();
        const TPanelWidths shared = SharePanelWidths(wanted, width());
        // What had no room is still told where the row has room for nothing else.
        QStringList dropped;
        int x = 0;
        for (std::size_t i = 0; i < m_panels.size(); ++i) {
            m_panels[i]->setGeometry(x, 0, shared[i], height());
            m_whole[i] = wanted[i] > 0 && shared[i] >= wanted[i];
            if (wanted[i] > 0 && !m_whole[i])
                dropped << m_panels[i]->text();
            x += shared[i];
        }
        setToolTip(dropped.join(QLatin1Char('\n')));
        int total = 0;
        for (int width : wanted)
            total += width;
        // The total is the row's size hint. Asking for a new layout only when it changed keeps an
        // arranging caused by a resize from asking for yet another one.
        if (total != m_wantedTotal) {
            m_wantedTotal = total;
            updateGeometry();
        }
    }

    QSize sizeHint() const override { return QSize(m_wantedTotal, PanelHeight()); }
    QSize minimumSizeHint() const override { return QSize(0, PanelHeight()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        Arrange();
    }
    bool event(QEvent *event) override
    {
        // The row has no layout object, so a visible label whose text changed reports its new size
        // hint to the row as this event.
        if (event->type() == QEvent::LayoutRequest)
            Arrange();
        return QWidget::event(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // These two arrive for an explicit show or hide even while the row itself is not visible,
        // unlike the plain Show and Hide events.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            Arrange();
        return QWidget::eventFilter(watched, event);
    }

private:
    int PanelHeight() const { return m_panels.empty() ? 0 : m_panels.front()->QLabel::sizeHint().height(); }

    std::vector<TStatusPanelLabel *> m_panels;
    std::array<bool, StatusPanels::Count> m_whole{};
    int m_wantedTotal = 0;
};

// The bar owns this object and the row. The bar must already stand in its window here: the filter
// against status tips goes on the window found now and is not moved later.
TStatusBarPanels::TStatusBarPanels(QStatusBar &bar, std::function<QIcon(TStatusPicture)> pictures)
    : QObject(&bar), m_bar(bar), m_pictures(std::move(pictures))
{
    m_row = new TStatusPanelRow(&bar);
    for (const TStatusPanelInfo &info : StatusPanelTable()) {
        auto *panel = new TStatusPanelLabel(info.Picture, m_row);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(info.Id));
        if (info.Hint)
            panel->setToolTip(QString::fromUtf8(info.Hint));
        m_row->Add(panel);
        m_panels[std::size_t(info.Id)] = panel;
    }
    bar.addWidget(m_row, 1);
    // The panels take the grip's room.
    bar.setSizeGripEnabled(false);
    // A status tip would hide the panels while it shows: the hints are tool tips.
    if (QWidget *window = bar.window(); window != &bar)
        window->installEventFilter(this);
    Show(FirstStatusBar());
}

bool TStatusBarPanels::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::StatusTip)
        return true;
    return QObject::eventFilter(watched, event);
}

void TStatusBarPanels::Show(const TStatusBarView &view)
{
    for (std::size_t i = 0; i < view.size(); ++i) {
        const TStatusPanelView &shown = view[i];
        TStatusPanelLabel *panel = m_panels[i];
        panel->setText(shown.Text);
        panel->setVisible(!shown.Text.isEmpty());
        // Starting from a fresh palette each time drops a red or black set earlier, so Default
        // falls back to the inherited colour.
        QPalette palette;
        if (shown.Colour != TStatusColour::Default)
            palette.setColor(QPalette::WindowText, shown.Colour == TStatusColour::Red ? Qt::red : Qt::black);
        panel->setPalette(palette);
        panel->SetPicture(shown.Picture != TStatusPicture::None && m_pictures ? m_pictures(shown.Picture)
                                                                              : QIcon());
    }
    // Setting visibility above may arrange the row while later panels still hold old texts, and a
    // new text on a visible panel only posts a request; this call settles the widths before Show
    // returns.
    m_row->Arrange();
}

QLabel *TStatusBarPanels::Panel(int index) const
{
    return index >= 0 && index < StatusPanels::Count ? m_panels[std::size_t(index)] : nullptr;
}

bool TStatusBarPanels::ShowsWholeText(int index) const
{
    const QLabel *panel = Panel(index);
    // isVisible is also false while the window is hidden, so the answer is about the screen and
    // not only about the arrangement.
    return panel != nullptr && panel->isVisible() && m_row->Whole(index);
}

void TStatusBarPanels::OnClick(std::function<void(int panel)> click)
{
    // Qt asks the filter installed last first, and that one consumes the click, so after a second
    // OnClick only the newer handler runs.
    for (int i = 0; i < StatusPanels::Count; ++i)
        new TPanelClick(m_panels[std::size_t(i)], i, click);
}

QIcon StatusPictureIcon(TStatusPicture picture, const QStyle &style)
{
    switch (picture) {
    case TStatusPicture::Active:
        return style.standardIcon(QStyle::SP_DialogYesButton);
    case TStatusPicture::Inactive:
        return style.standardIcon(QStyle::SP_DialogNoButton);
    case TStatusPicture::Clock:
        return TimerGlyph(false);
    case TStatusPicture::Memory:
        return style.standardIcon(QStyle::SP_DriveHDIcon);
    case TStatusPicture::Battery: {
        // Drawn on first use, when the application object that pixmaps need exists, and never
        // deleted, so this pixmap is not destroyed after that object is gone at exit.
        static const auto *battery = new QIcon(DrawBattery());
        return *battery;
    }
    case TStatusPicture::None:
        break;
    }
    return QIcon();
}

} // namespace lumidor
