#pragma once

// The "Timer" dialog: edits the timers of one device, one timer at a time, in place in the
// device's own list (the opener keeps a copy and puts it back on Cancel). Buttons step through
// the list, create a timer and remove the shown one; a chart beside the pages shows the year's
// sunrise and sunset with the shown timer's times as the controller's memory would hold them.
//
// Main thread only.

#include <QDialog>
#include <QList>
#include <QPointer>

#include <array>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QChart;
class QChartView;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace lumidor {

class IEepromSunPlot;
class ISunTimes;
class TDevice;
class TSingleTimer;
class TTimerList;
class TX10Timer;

// What the editor's chart draws from; either may be null (then its series stay empty).
struct TTimerEditorContext
{
    const ISunTimes *Sun = nullptr;
    IEepromSunPlot *Image = nullptr;
};

class TTimerForm : public QDialog
{
    Q_OBJECT

public:
    // The pages, in order; the opener asks for Timer, Constraints or SpecialSettings.
    enum TPage
    {
        PageTimer = 0,
        PageDelays = 1,
        PageConstraints = 2,
        PageSpecialSettings = 3,
    };
    // The chart's series, in creation order.
    enum TChartSeries
    {
        SunriseSeries,
        SunsetSeries,
        TodaySeries,
        OffSeries, // red: the Off edge's times
        OnSeries,  // green: the On edge's times
        ChartSeriesCount,
    };

    // Edits `device`'s timers; the list's CurrentIndex is the timer shown first (0: none).
    TTimerForm(TDevice &device, const TTimerEditorContext &context, QWidget *parent = nullptr);
    ~TTimerForm() override;

    // Opens the editor modally over the main window on `device`'s timer number `timer` (1-based;
    // 0: the first) at `page`, as the timer button and the timer overview do. OK with a change
    // marks the document changed, checks the interface memory again and re-plans the
    // computer-run timers; Cancel puts the timers back as they were. True when the user
    // accepted. When the device goes while the dialog is open, the dialog closes and false
    // comes back.
    static bool Execute(TDevice &device, int timer, int page, const TTimerEditorContext &context,
                        QWidget *parent = nullptr);

    // The page shown when the dialog opens.
    void SetPage(int page) { m_firstPage = page; }

    // Fills the controls from a timer. For the computer power units the On edge's "Store in
    // interface" is cleared in the timer itself (the controller cannot shut the computer down).
    void ShowTimer(TX10Timer &timer);
    // Writes the controls into a timer: times cut to whole minutes, "Not later than" at hh:mm:59,
    // the "Store in interface" flags only when the controller has interface memory.
    void StoreTimer(TX10Timer &timer) const;
    void UpdateNavigation();
    void ShowCurrent();
    void RefreshChart();
    void OpenChart();
    void CloseChart();
    bool ChartOpen() const { return m_chartView != nullptr; }
    QChart *Chart() const { return m_chart; }
    QLineSeries *ChartSeries(TChartSeries which) const { return m_series[which]; }
    // Every editing control off (a network client's dialog only shows); stepping still works.
    void DisableEditing();
    bool DocumentMode() const { return m_documentMode; }

    // OK and Cancel store the shown timer into the list first (the opener decides what stays);
    // any other result (the device went) touches nothing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The controls of one edge, with the edge of a timer they show.
    struct TEdgeControls
    {
        TSingleTimer *edge;
        QButtonGroup *group;
        QTimeEdit *time;
        QButtonGroup *delayGroup;
        QTimeEdit *delay;
        QTimeEdit *notEarlier;
        QTimeEdit *notLater;
        QCheckBox *multiple;
        QCheckBox *security;
        QCheckBox *store;
    };
    // The On edge's controls, then the Off edge's.
    std::array<TEdgeControls, 2> EdgeControls(TX10Timer &timer) const;

    void BuildControls();
    QGroupBox *BuildEdgeGroup(const QString &title, const QString &hint, QButtonGroup *&group,
                              QTimeEdit *&picker, const QString &pickerName);
    QGroupBox *BuildDelayGroup(const QString &title, const QString &hint, QButtonGroup *&group,
                               QTimeEdit *&picker, const QString &groupName, const QString &pickerName);
    void Prepare();
    void ApplyEnabling();
    void ApplyDimRange();
    void ShowDimPosition();
    TX10Timer *Current() const;
    bool IsPowerUnit() const;

    // Runs a handler's correction of the controls unless they are being filled, then
    // refreshes the chart.
    void Correct(const std::function<void()> &fix);

    // Event handlers.
    void rgOnClick();
    void rgOffClick();
    void TimePickerChange();
    void DelayPickerChange(QTimeEdit *picker);
    void NotEarlierThanChange(QTimeEdit *notEarlier, QTimeEdit *notLater);
    void NotLaterThanChange(QTimeEdit *notEarlier, QTimeEdit *notLater);
    void FromDateDateTimePickerChange();
    void ToDateDateTimePickerChange();
    void SetDays(int days);
    void tbDimChange();
    void chkRelativeClick();
    void btnDelClick();
    void NextButtonClick();
    void PreviousButtonClick();
    void btnChartClick();

    QPointer<TDevice> m_device;
    TTimerList *m_list;
    TTimerEditorContext m_context;
    bool m_documentMode = false;
    bool m_memory = false;
    int m_firstPage = PageTimer;
    bool m_prepared = false;
    int m_loading = 0; // controls are being filled: their change handlers do nothing

    QTabWidget *m_pages = nullptr;
    QWidget *m_editor = nullptr;
    QDateEdit *m_fromDate = nullptr;
    QDateEdit *m_toDate = nullptr;
    QButtonGroup *m_rgOn = nullptr;
    QButtonGroup *m_rgOff = nullptr;
    QGroupBox *m_rgOnBox = nullptr;
    QGroupBox *m_rgOffBox = nullptr;
    QTimeEdit *m_onTime = nullptr;
    QTimeEdit *m_offTime = nullptr;
    QToolButton *m_days[7] = {};
    QList<QPushButton *> m_dayPresets;
    QSlider *m_dim = nullptr;
    QCheckBox *m_relative = nullptr;
    QCheckBox *m_brightenFirst = nullptr;
    QButtonGroup *m_rgOnDelay = nullptr;
    QButtonGroup *m_rgOffDelay = nullptr;
    QGroupBox *m_rgOnDelayBox = nullptr;
    QGroupBox *m_rgOffDelayBox = nullptr;
    QTimeEdit *m_onDelay = nullptr;
    QTimeEdit *m_offDelay = nullptr;
    QGroupBox *m_onConstraints = nullptr;
    QGroupBox *m_offConstraints = nullptr;
    QTimeEdit *m_onNotEarlier = nullptr;
    QTimeEdit *m_onNotLater = nullptr;
    QTimeEdit *m_offNotEarlier = nullptr;
    QTimeEdit *m_offNotLater = nullptr;
    QGroupBox *m_onSpecial = nullptr;
    QGroupBox *m_offSpecial = nullptr;
    QCheckBox *m_onMultiple = nullptr;
    QCheckBox *m_onSecurity = nullptr;
    QCheckBox *m_onStore = nullptr;
    QCheckBox *m_offMultiple = nullptr;
    QCheckBox *m_offSecurity = nullptr;
    QCheckBox *m_offStore = nullptr;
    QLabel *m_index = nullptr;
    QToolButton *m_del = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_chartButton = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;

    QChartView *m_chartView = nullptr;
    QChart *m_chart = nullptr;
    QLineSeries *m_series[ChartSeriesCount] = {};
};

} // namespace lumidor
