#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QPushButton;

namespace lumidor {

class ISunTimes;
class IEepromSunPlot;

// The "Sunrises and sunsets" window: the sunrise and sunset of every day of the current year
// (local time) beside the sun times that the controller's memory image holds for the same
// days, today's date as a vertical line, and a hint per day under the mouse. It frees itself
// when closed and keeps its bounds in the section "SunRiseSet". Main thread only.
class TSunRiseSetBox : public QDialog
{
    Q_OBJECT

public:
    // The five series, in creation order.
    enum TSeries
    {
        ImageSunriseSeries,
        SunriseSeries,
        ImageSunsetSeries,
        SunsetSeries,
        TodaySeries,
        SeriesCount,
    };

    // `image` may be null (no image builder): the image series stay hidden then. Both must
    // outlive the window.
    TSunRiseSetBox(const ISunTimes &sun, IEepromSunPlot *image, QWidget *parent = nullptr);
    ~TSunRiseSetBox() override;

    // Refills all five series.
    void RefreshChart();

    QChart *Chart() const { return m_chart; }
    QChartView *ChartView() const { return m_view; }
    QLineSeries *Series(TSeries which) const { return m_series[which]; }
    QPushButton *OkButton() const { return m_ok; }
    // The hint under the mouse; empty when there is none.
    QString Hint() const { return m_hint; }
    // The texts beside today's sunrise and sunset marks.
    QStringList TodayLabels() const;

    // Shows the hint for a position of the chart view's viewport (what a mouse move does).
    void HoverAt(const QPoint &viewportPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateChart();
    void PlaceTodayLabels();
    void TakeOverHintTime();
    void RestoreHintTime();
    void WriteBounds();

    const ISunTimes &m_sun;
    IEepromSunPlot *m_image;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_series[SeriesCount] = {};
    QGraphicsSimpleTextItem *m_todayLabels[2] = {};
    QPushButton *m_ok = nullptr;
    QString m_hint;
    bool m_hintTimeTaken = false;
    int m_savedHintTime = 0;
};

// The one window, or nullptr while none is open.
TSunRiseSetBox *SunRiseSetBox();
// Opens the window (or brings the open one forward) and refreshes its chart.
TSunRiseSetBox *ShowSunRiseSetBox(const ISunTimes &sun, IEepromSunPlot *image, QWidget *parent = nullptr);

} // namespace lumidor
