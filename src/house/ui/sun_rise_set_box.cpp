#include "house/ui/sun_rise_set_box.h"

#include "comm/datetime.h"
#include "comm/settings_keys.h"
#include "house/sun_plot.h"
#include "house/sun_time.h"
#include "house/ui/chart_axes.h"
#include "house/ui/window_bounds.h"
#include "platform/ui/hint_pause.h"
#include "platform/ui/main_widget.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGraphicsSimpleTextItem>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace lumidor {

namespace {

TSunRiseSetBox *g_box = nullptr;

// The window's size at design; stored bounds that are all their defaults mean "never moved":
// centred on the screen.
constexpr int kDesignWidth = 784;
constexpr int kDesignHeight = 462;

// While the window is active its hints stay long enough to be read; elsewhere they go soon.
constexpr int kLongHintTime = 30000;
constexpr int kShortHintTime = 2500;

const QColor kRed(255, 0, 0);
const QColor kOlive(128, 128, 0);
const QColor kBlue(0, 0, 255);

QFont AxisTitleFont()
{
    QFont font;
    font.setPointSize(16);
    return font;
}

} // namespace

TSunRiseSetBox::TSunRiseSetBox(const ISunTimes &sun, IEepromSunPlot *image, QWidget *parent)
    : QDialog(parent), m_sun(sun), m_image(image)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sunrises and sunsets"));
    resize(kDesignWidth, kDesignHeight);

    CreateChart();
    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setDefault(true);
    // Enter and Escape both close the window (OK is default and cancel button).
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::close);
    connect(this, &QDialog::rejected, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addWidget(buttons);

    RefreshChart();

    RestoreWindowBounds(*this, keys::SunRiseSet::Bounds);
    g_box = this;
}

TSunRiseSetBox::~TSunRiseSetBox()
{
    if (g_box == this)
        g_box = nullptr;
    RestoreHintTime();
    WriteBounds();
}

void TSunRiseSetBox::WriteBounds()
{
    SaveWindowBounds(*this, keys::SunRiseSet::Bounds, QStringLiteral("sunrise and sunset window"));
}

void TSunRiseSetBox::CreateChart()
{
    m_chart = new QChart;
    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMouseTracking(true);
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);

    static const struct
    {
        const char *title;
        QColor colour;
    } kSeries[SeriesCount] = {
        {"Sunrise / sunset in Eeprom", kRed},
        {"Sunrise / sunset", kOlive},
        {"Sunrise in Eeprom", kRed},
        {"Sunset", kOlive},
        {"Today", kBlue},
    };

    // A label every two hours: at the window's design size the hourly labels would not fit
    // beside each other and the axis would elide them all.
    QCategoryAxis *timeAxis = NewTimeOfDayAxis(2, AxisTitleFont());
    QCategoryAxis *dayAxis = NewDayOfYearAxis(AxisTitleFont());

    m_chart->addAxis(timeAxis, Qt::AlignLeft);
    m_chart->addAxis(dayAxis, Qt::AlignBottom);
    for (int i = 0; i < SeriesCount; ++i) {
        auto *series = new QLineSeries;
        series->setName(QString::fromLatin1(kSeries[i].title));
        series->setColor(kSeries[i].colour);
        m_chart->addSeries(series);
        series->attachAxis(dayAxis);
        series->attachAxis(timeAxis);
        m_series[i] = series;
    }
    // The sunset series share the legend entry of their sunrise partners.
    for (TSeries hidden : {ImageSunsetSeries, SunsetSeries})
        for (QLegendMarker *marker : m_chart->legend()->markers(m_series[hidden]))
            marker->setVisible(false);
    m_series[TodaySeries]->setPointsVisible(true);

    for (auto &label : m_todayLabels) {
        label = new QGraphicsSimpleTextItem(m_chart);
        label->setBrush(kBlue);
        label->setZValue(10);
    }
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { PlaceTodayLabels(); });
}

void TSunRiseSetBox::RefreshChart()
{
    const TSunPlot plot = PlotSunTimes(m_sun, Today());
    m_series[SunriseSeries]->replace(plot.Sunrise);
    m_series[SunsetSeries]->replace(plot.Sunset);
    m_series[TodaySeries]->replace(plot.Today);
    m_todayLabels[0]->setText(plot.TodaySunriseLabel);
    m_todayLabels[1]->setText(plot.TodaySunsetLabel);

    QList<QPointF> dawn, dusk;
    const bool imageShown = m_image && m_image->PlotEepromSunTimes(dawn, dusk);
    m_series[ImageSunriseSeries]->replace(dawn);
    m_series[ImageSunsetSeries]->replace(dusk);
    m_series[ImageSunriseSeries]->setVisible(imageShown);
    m_series[ImageSunsetSeries]->setVisible(imageShown);

    // The day axis spans the plotted year, with a label at the start of every month.
    auto *dayAxis = static_cast<QCategoryAxis *>(m_chart->axes(Qt::Horizontal).constFirst());
    if (!plot.Sunrise.isEmpty()) {
        const double first = plot.Sunrise.constFirst().x();
        int year, month, day;
        DecodeDate(first, year, month, day);
        QList<TDateTime> months;
        for (int m = 1; m <= 12; ++m)
            months.append(EncodeDate(year, m, 1));
        SetDayAxisLabels(*dayAxis, months, first, plot.Sunrise.constLast().x());
    }
    PlaceTodayLabels();
}

void TSunRiseSetBox::PlaceTodayLabels()
{
    QLineSeries *today = m_series[TodaySeries];
    for (int i = 0; i < 2; ++i) {
        QGraphicsSimpleTextItem *label = m_todayLabels[i];
        if (today->count() < 4) {
            label->setVisible(false);
            continue;
        }
        const QPointF at = m_chart->mapToPosition(today->at(i + 1), today);
        // Right of the mark, above it for the sunrise and below it for the sunset.
        label->setPos(at + QPointF(6, i == 0 ? -label->boundingRect().height() - 2 : 2));
        label->setVisible(true);
    }
}

QStringList TSunRiseSetBox::TodayLabels() const
{
    return {m_todayLabels[0]->text(), m_todayLabels[1]->text()};
}

void TSunRiseSetBox::HoverAt(const QPoint &viewportPos)
{
    const QPointF chartPos = m_chart->mapFromScene(m_view->mapToScene(viewportPos));
    const QPointF value = m_chart->mapToValue(chartPos, m_series[SunriseSeries]);
    const auto *dayAxis = static_cast<const QCategoryAxis *>(m_chart->axes(Qt::Horizontal).constFirst());
    const auto *timeAxis = static_cast<const QCategoryAxis *>(m_chart->axes(Qt::Vertical).constFirst());
    const double date = value.x();
    const double time = value.y();

    int index = -1;
    if (date >= dayAxis->min() && date <= dayAxis->max() && time >= timeAxis->min() &&
        time <= timeAxis->max()) {
        const double whole = std::trunc(date);
        const QLineSeries *sunrise = m_series[SunriseSeries];
        for (int i = 0; i < sunrise->count(); ++i) {
            if (sunrise->at(i).x() == whole) {
                index = i;
                break;
            }
        }
    }
    if (index < 0) {
        m_hint.clear();
        QToolTip::hideText();
        SetHintHidePause(kShortHintTime);
        return;
    }

    TakeOverHintTime();
    const auto at = [index](const QLineSeries *series) {
        // The image series are empty when the image holds no sun timers.
        return index < series->count() ? TimeToStr(series->at(index).y()) : QString();
    };
    m_hint = QStringLiteral("Date: ") + DateToStr(std::trunc(date)) + QLatin1Char('\n') +
             QStringLiteral("Sunrise: ") + at(m_series[SunriseSeries]) + QLatin1Char('\n') +
             QStringLiteral("Sunrise in Eeprom: ") + at(m_series[ImageSunriseSeries]) + QLatin1Char('\n') +
             QStringLiteral("Sunset: ") + at(m_series[SunsetSeries]) + QLatin1Char('\n') +
             QStringLiteral("Sunset in Eeprom: ") + at(m_series[ImageSunsetSeries]);
    QToolTip::showText(m_view->viewport()->mapToGlobal(viewportPos), m_hint, m_view->viewport(), QRect(),
                       HintHidePause());
}

bool TSunRiseSetBox::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseMove)
            HoverAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            RestoreHintTime();
    }
    return QDialog::eventFilter(watched, event);
}

void TSunRiseSetBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            TakeOverHintTime();
        else
            RestoreHintTime();
    }
    QDialog::changeEvent(event);
}

void TSunRiseSetBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RunDialogShowHandler(this);
}

void TSunRiseSetBox::TakeOverHintTime()
{
    // Remembered once: taking over again while the window holds it would make the long time
    // the one that comes back.
    if (!m_hintTimeTaken) {
        m_savedHintTime = HintHidePause();
        m_hintTimeTaken = true;
    }
    SetHintHidePause(kLongHintTime);
}

void TSunRiseSetBox::RestoreHintTime()
{
    if (m_hintTimeTaken) {
        SetHintHidePause(m_savedHintTime);
        m_hintTimeTaken = false;
    }
}

TSunRiseSetBox *SunRiseSetBox()
{
    return g_box;
}

TSunRiseSetBox *ShowSunRiseSetBox(const ISunTimes &sun, IEepromSunPlot *image, QWidget *parent)
{
    TSunRiseSetBox *box = g_box;
    if (box)
        box->RefreshChart();
    else
        box = new TSunRiseSetBox(sun, image, parent); // fills its chart itself
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

} // namespace lumidor

#include "moc_sun_rise_set_box.cpp"
