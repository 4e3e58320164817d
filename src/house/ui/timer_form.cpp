#include "house/ui/timer_form.h"

#include "comm/datetime.h"
#include "house/device.h"
#include "house/house.h"
#include "house/sun_plot.h"
#include "house/timers.h"
#include "house/ui/chart_axes.h"
#include "platform/ui/main_widget.h"

#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

namespace lumidor {

namespace {

constexpr int kMaxTimers = 100;
constexpr int kMaxDelayMinutes = 4 * 60;
constexpr int kTimeItem = 1; // the radio item beside the time picker

const QColor kOlive(128, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

// Scoped "the controls are being filled": their change handlers keep still.
class TLoading
{
public:
    explicit TLoading(int &counter) : m_counter(counter) { ++m_counter; }
    ~TLoading() { --m_counter; }
    TLoading(const TLoading &) = delete;
    TLoading &operator=(const TLoading &) = delete;

private:
    int &m_counter;
};

int CurrentYear()
{
    return ToQDate(Today()).year();
}

QTime PickerTime(TDateTime value)
{
    const int minutes = MinuteOfTheDay(value);
    return QTime(minutes / 60, minutes % 60);
}

// A picker's time of day as a whole-minute time value.
TDateTime MinuteValue(const QTimeEdit *picker)
{
    const QTime t = picker->time();
    return MinutesToTime(t.hour() * 60 + t.minute());
}

int PickerMinutes(const QTimeEdit *picker)
{
    return picker->time().hour() * 60 + picker->time().minute();
}

QTimeEdit *MakeTimePicker(const QString &name)
{
    auto *picker = new QTimeEdit;
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("H:mm"));
    return picker;
}

QDateEdit *MakeDatePicker(const QString &name)
{
    auto *picker = new QDateEdit;
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("dd-MM"));
    return picker;
}

QCheckBox *MakeCheck(const QString &name, const QString &text, const QString &hint)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    box->setToolTip(hint);
    return box;
}

QFont AxisTitleFont()
{
    QFont font;
    font.setPointSize(12);
    font.setBold(true);
    return font;
}

} // namespace

TTimerForm::TTimerForm(TDevice &device, const TTimerEditorContext &context, QWidget *parent)
    : QDialog(parent), m_device(&device), m_list(device.Timers.get()), m_context(context)
{
    setObjectName(QStringLiteral("TimerForm"));
    setWindowTitle(QStringLiteral("Timer"));
    const TInterfaceCapabilities caps = device.GetHouseModel().Controller().Capabilities();
    m_documentMode = device.GetHouseModel().DocumentMode();
    m_memory = caps.Contains(TInterfaceCapability::capInterfaceMemory);
    BuildControls();
    // A device that goes while the dialog is open takes its timers with it: close at once,
    // touching nothing.
    connect(&device, &QObject::destroyed, this, [this] {
        m_list = nullptr;
        done(3);
    });
}

TTimerForm::~TTimerForm() = default;

QGroupBox *TTimerForm::BuildEdgeGroup(const QString &title, const QString &hint, QButtonGroup *&group,
                                      QTimeEdit *&picker, const QString &pickerName)
{
    auto *box = new QGroupBox(title);
    box->setToolTip(hint);
    group = new QButtonGroup(box);
    auto *layout = new QGridLayout(box);
    const QString items[] = {QStringLiteral("None"), QString(), QStringLiteral("Dusk"),
                             QStringLiteral("Dawn")};
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(items[i]);
        group->addButton(radio, i);
        layout->addWidget(radio, i, 0);
    }
    picker = MakeTimePicker(pickerName);
    layout->addWidget(picker, kTimeItem, 1, Qt::AlignVCenter);
    layout->setColumnStretch(2, 1);
    return box;
}

QGroupBox *TTimerForm::BuildDelayGroup(const QString &title, const QString &hint, QButtonGroup *&group,
                                       QTimeEdit *&picker, const QString &groupName,
                                       const QString &pickerName)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(groupName);
    box->setToolTip(hint);
    group = new QButtonGroup(box);
    auto *layout = new QGridLayout(box);
    const QString items[] = {QStringLiteral("Before"), QStringLiteral("After")};
    for (int i = 0; i < 2; ++i) {
        auto *radio = new QRadioButton(items[i]);
        group->addButton(radio, i);
        layout->addWidget(radio, i, 0);
    }
    picker = MakeTimePicker(pickerName);
    layout->addWidget(picker, 0, 1, 2, 1, Qt::AlignVCenter);
    layout->setColumnStretch(2, 1);
    return box;
}

void TTimerForm::BuildControls()
{
    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("PageControl"));

    // ---- "Timer" ----
    auto *timerPage = new QWidget;
    auto *timerLayout = new QGridLayout(timerPage);
    auto *gbDate = new QGroupBox(QStringLiteral("Date"));
    gbDate->setObjectName(QStringLiteral("gbDate"));
    gbDate->setToolTip(QStringLiteral("Select the range of dates on which this timer should be active"));
    auto *dateLayout = new QHBoxLayout(gbDate);
    m_fromDate = MakeDatePicker(QStringLiteral("FromDateDateTimePicker"));
    m_toDate = MakeDatePicker(QStringLiteral("ToDateDateTimePicker"));
    dateLayout->addWidget(m_fromDate);
    dateLayout->addWidget(new QLabel(QStringLiteral("-")));
    dateLayout->addWidget(m_toDate);
    dateLayout->addStretch();
    m_rgOnBox = BuildEdgeGroup(QStringLiteral("On"), QStringLiteral("Select the On time"), m_rgOn, m_onTime,
                               QStringLiteral("OnTimeDateTimePicker"));
    m_rgOnBox->setObjectName(QStringLiteral("rgOn"));
    m_rgOffBox = BuildEdgeGroup(QStringLiteral("Off"), QStringLiteral("Select the Off time"), m_rgOff,
                                m_offTime, QStringLiteral("OffTimeDateTimePicker"));
    m_rgOffBox->setObjectName(QStringLiteral("rgOff"));

    auto *gbDays = new QGroupBox(QStringLiteral("Days"));
    gbDays->setObjectName(QStringLiteral("gbDays"));
    gbDays->setToolTip(QStringLiteral("Select the days on which this timer should be active"));
    auto *daysLayout = new QGridLayout(gbDays);
    static const char *const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int d = 0; d < 7; ++d) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("btn") + QLatin1String(kDayNames[d]));
        button->setText(QLatin1String(kDayNames[d]));
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this] { RefreshChart(); });
        daysLayout->addWidget(button, 0, d);
        m_days[d] = button;
    }
    static const struct
    {
        const char *name;
        const char *text;
        int days;
    } kPresets[] = {
        {"cmdAllWeek", "All week", AllWeekdays},
        {"cmdWeekdays", "Weekdays", 0b0111110},
        {"cmdWeekend", "Weekend", 0b1000001},
        {"cmdNone", "None", 0},
    };
    auto *presetLayout = new QHBoxLayout;
    for (const auto &preset : kPresets) {
        auto *button = new QPushButton(QLatin1String(preset.text));
        button->setObjectName(QLatin1String(preset.name));
        const int days = preset.days;
        connect(button, &QPushButton::clicked, this, [this, days] {
            SetDays(days);
            RefreshChart();
        });
        presetLayout->addWidget(button);
        m_dayPresets.append(button);
    }
    daysLayout->addLayout(presetLayout, 1, 0, 1, 7);

    auto *gbDim = new QGroupBox(QStringLiteral("Dim level"));
    gbDim->setObjectName(QStringLiteral("gbDim"));
    auto *dimLayout = new QVBoxLayout(gbDim);
    m_dim = new QSlider(Qt::Horizontal);
    m_dim->setObjectName(QStringLiteral("tbDim"));
    m_dim->setRange(0, 100);
    m_dim->setTickPosition(QSlider::TicksBelow);
    m_dim->setTickInterval(10);
    m_relative =
        MakeCheck(QStringLiteral("chkRelative"), QStringLiteral("Relative"),
                  QStringLiteral("Check this to change the dim level relative to dim level of the unit, "
                                 "uncheck to set the dim level to the absolute postion"));
    m_brightenFirst = MakeCheck(
        QStringLiteral("chkBrightenFirst"), QStringLiteral("Brighten first"),
        QStringLiteral("Check this to first brighten the unit to 100% and then set the selected dim level"));
    dimLayout->addWidget(m_dim);
    auto *dimChecks = new QHBoxLayout;
    dimChecks->addWidget(m_relative);
    dimChecks->addWidget(m_brightenFirst);
    dimChecks->addStretch();
    dimLayout->addLayout(dimChecks);

    timerLayout->addWidget(gbDate, 0, 0, 1, 2);
    timerLayout->addWidget(m_rgOnBox, 1, 0);
    timerLayout->addWidget(m_rgOffBox, 1, 1);
    timerLayout->addWidget(gbDays, 2, 0, 1, 2);
    timerLayout->addWidget(gbDim, 3, 0, 1, 2);
    timerLayout->setRowStretch(4, 1);

    // ---- "Delays" ----
    auto *delayPage = new QWidget;
    auto *delayLayout = new QHBoxLayout(delayPage);
    m_rgOnDelayBox =
        BuildDelayGroup(QStringLiteral("On"), QStringLiteral("Select the On delay"), m_rgOnDelay, m_onDelay,
                        QStringLiteral("rgOnDelay"), QStringLiteral("OnDelayDateTimePicker"));
    m_rgOffDelayBox =
        BuildDelayGroup(QStringLiteral("Off"), QStringLiteral("Select the Off delay"), m_rgOffDelay,
                        m_offDelay, QStringLiteral("rgOffDelay"), QStringLiteral("OffDelayDateTimePicker"));
    delayLayout->addWidget(m_rgOnDelayBox, 0, Qt::AlignTop);
    delayLayout->addWidget(m_rgOffDelayBox, 0, Qt::AlignTop);

    // ---- "Constraints" ----
    auto *constraintsPage = new QWidget;
    auto *constraintsLayout = new QHBoxLayout(constraintsPage);
    const auto constraints = [](const QString &title, const QString &hint, const QString &name,
                                QTimeEdit *&notEarlier, QTimeEdit *&notLater, const QString &prefix) {
        auto *box = new QGroupBox(title);
        box->setObjectName(name);
        box->setToolTip(hint);
        auto *layout = new QGridLayout(box);
        notEarlier = MakeTimePicker(prefix + QStringLiteral("NotEarlierThanDateTimePicker"));
        notLater = MakeTimePicker(prefix + QStringLiteral("NotLaterThanDateTimePicker"));
        layout->addWidget(new QLabel(QStringLiteral("Not earlier than:")), 0, 0);
        layout->addWidget(notEarlier, 0, 1);
        layout->addWidget(new QLabel(QStringLiteral("Not later than:")), 1, 0);
        layout->addWidget(notLater, 1, 1);
        return box;
    };
    m_onConstraints =
        constraints(QStringLiteral("On"), QStringLiteral("Select the On constraints"),
                    QStringLiteral("gbOnConstraints"), m_onNotEarlier, m_onNotLater, QStringLiteral("On"));
    m_offConstraints = constraints(QStringLiteral("Off"), QStringLiteral("Select the Off constraints"),
                                   QStringLiteral("gbOffConstraints"), m_offNotEarlier, m_offNotLater,
                                   QStringLiteral("Off"));
    constraintsLayout->addWidget(m_onConstraints, 0, Qt::AlignTop);
    constraintsLayout->addWidget(m_offConstraints, 0, Qt::AlignTop);

    // ---- "Special settings" ----
    auto *specialPage = new QWidget;
    auto *specialLayout = new QHBoxLayout(specialPage);
    const auto special = [](const QString &title, const QString &prefix, QCheckBox *&multiple,
                            QCheckBox *&security, QCheckBox *&store) {
        auto *box = new QGroupBox(title);
        box->setObjectName(QStringLiteral("gb") + prefix + QStringLiteral("SpecialSettings"));
        auto *layout = new QVBoxLayout(box);
        multiple = MakeCheck(QStringLiteral("chk") + prefix + QStringLiteral("Multiple"),
                             QStringLiteral("Send 3 times"), QStringLiteral("Send this timer 3 times"));
        security =
            MakeCheck(QStringLiteral("chk") + prefix + QStringLiteral("Security"), QStringLiteral("Security"),
                      QStringLiteral("Randomize the timing of this timer (+/- 30 minutes)"));
        store =
            MakeCheck(QStringLiteral("chk") + prefix + QStringLiteral("StoreInInterface"),
                      QStringLiteral("Store in interface"),
                      QStringLiteral("Check to store in interface, uncheck to let the PC handle this timer"));
        layout->addWidget(multiple);
        layout->addWidget(security);
        layout->addWidget(store);
        return box;
    };
    m_onSpecial = special(QStringLiteral("On"), QStringLiteral("On"), m_onMultiple, m_onSecurity, m_onStore);
    m_offSpecial =
        special(QStringLiteral("Off"), QStringLiteral("Off"), m_offMultiple, m_offSecurity, m_offStore);
    specialLayout->addWidget(m_onSpecial, 0, Qt::AlignTop);
    specialLayout->addWidget(m_offSpecial, 0, Qt::AlignTop);

    m_pages->addTab(timerPage, QStringLiteral("Timer"));
    m_pages->addTab(delayPage, QStringLiteral("Delays"));
    m_pages->addTab(constraintsPage, QStringLiteral("Constraints"));
    m_pages->addTab(specialPage, QStringLiteral("Special settings"));

    // ---- navigation ----
    QStyle *st = style();
    const auto toolButton = [](const QString &name, const QString &hint, const QIcon &icon) {
        auto *button = new QToolButton;
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setIcon(icon);
        return button;
    };
    m_index = new QLabel;
    m_index->setObjectName(QStringLiteral("lblIndex"));
    m_del = toolButton(QStringLiteral("btnDel"), QStringLiteral("Remove this timer"),
                       st->standardIcon(QStyle::SP_TrashIcon));
    m_previous = toolButton(QStringLiteral("btnPrevious"), QStringLiteral("Previous timer"),
                            st->standardIcon(QStyle::SP_ArrowLeft));
    m_next = toolButton(QStringLiteral("btnNext"), QStringLiteral("Next timer"),
                        st->standardIcon(QStyle::SP_ArrowRight));
    m_chartButton =
        toolButton(QStringLiteral("btnChart"), QStringLiteral("Show the sunrise and sunset chart"),
                   st->standardIcon(QStyle::SP_FileDialogInfoView));
    m_chartButton->setCheckable(true);
    m_ok = new QPushButton(QStringLiteral("OK"));
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_index);
    bottom->addStretch();
    for (QWidget *w : {static_cast<QWidget *>(m_chartButton), static_cast<QWidget *>(m_del),
                       static_cast<QWidget *>(m_previous), static_cast<QWidget *>(m_next),
                       static_cast<QWidget *>(m_ok), static_cast<QWidget *>(m_cancel)})
        bottom->addWidget(w);

    m_editor = new QWidget;
    auto *editorLayout = new QVBoxLayout(m_editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->addWidget(m_pages, 1);
    editorLayout->addLayout(bottom);
    auto *main = new QHBoxLayout(this);
    main->addWidget(m_editor, 1);

    // ---- handlers ----
    connect(m_rgOn, &QButtonGroup::idClicked, this, [this] { rgOnClick(); });
    connect(m_rgOff, &QButtonGroup::idClicked, this, [this] { rgOffClick(); });
    for (QButtonGroup *group : {m_rgOnDelay, m_rgOffDelay})
        connect(group, &QButtonGroup::idClicked, this, [this] { RefreshChart(); });
    for (QTimeEdit *picker : {m_onTime, m_offTime})
        connect(picker, &QTimeEdit::timeChanged, this, [this] { TimePickerChange(); });
    for (QTimeEdit *picker : {m_onDelay, m_offDelay})
        connect(picker, &QTimeEdit::timeChanged, this, [this, picker] { DelayPickerChange(picker); });
    connect(m_onNotEarlier, &QTimeEdit::timeChanged, this,
            [this] { NotEarlierThanChange(m_onNotEarlier, m_onNotLater); });
    connect(m_onNotLater, &QTimeEdit::timeChanged, this,
            [this] { NotLaterThanChange(m_onNotEarlier, m_onNotLater); });
    connect(m_offNotEarlier, &QTimeEdit::timeChanged, this,
            [this] { NotEarlierThanChange(m_offNotEarlier, m_offNotLater); });
    connect(m_offNotLater, &QTimeEdit::timeChanged, this,
            [this] { NotLaterThanChange(m_offNotEarlier, m_offNotLater); });
    connect(m_fromDate, &QDateEdit::dateChanged, this, [this] { FromDateDateTimePickerChange(); });
    connect(m_toDate, &QDateEdit::dateChanged, this, [this] { ToDateDateTimePickerChange(); });
    connect(m_dim, &QSlider::valueChanged, this, [this] { tbDimChange(); });
    connect(m_relative, &QCheckBox::toggled, this, [this] { chkRelativeClick(); });
    connect(m_del, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(m_next, &QToolButton::clicked, this, [this] { NextButtonClick(); });
    connect(m_previous, &QToolButton::clicked, this, [this] { PreviousButtonClick(); });
    connect(m_chartButton, &QToolButton::clicked, this, [this] { btnChartClick(); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TTimerForm::Execute(TDevice &device, int timer, int page, const TTimerEditorContext &context,
                         QWidget *parent)
{
    const QPointer<TDevice> alive(&device);
    const auto position = [&device, timer] {
        const int count = device.Timers->Count();
        return timer > 0 ? std::min(timer, count) : (count > 0 ? 1 : 0);
    };
    device.Timers->CurrentIndex = position();
    std::unique_ptr<TTimerList> backup = device.Timers->Clone(&device);
    int result = 0;
    {
        TTimerForm form(device, context, parent != nullptr ? parent : MainWidget());
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" - ") + device.Caption());
        form.SetPage(page);
        result = form.exec();
    }
    if (alive.isNull() || (result != QDialog::Accepted && result != QDialog::Rejected))
        return false; // the device went: the backup goes with this function
    const bool accepted = result == QDialog::Accepted;
    // The position the dialog moved to is no change of the timers.
    if (accepted)
        device.Timers->CurrentIndex = position();
    device.EndTimerEdit(std::move(backup), accepted);
    return accepted;
}

// ---- showing ----------------------------------------------------------------------------------

void TTimerForm::showEvent(QShowEvent *event)
{
    if (!m_prepared) {
        m_prepared = true;
        Prepare();
    }
    QDialog::showEvent(event);
    RunDialogShowHandler(this);
}

void TTimerForm::Prepare()
{
    ShowCurrent();
    UpdateNavigation();
    if (!m_documentMode)
        DisableEditing();
    if (m_list != nullptr && m_list->Count() > 0)
        m_pages->setCurrentIndex(std::clamp(m_firstPage, 0, m_pages->count() - 1));
}

TX10Timer *TTimerForm::Current() const
{
    if (m_list == nullptr || m_list->CurrentIndex < 1 || m_list->CurrentIndex > m_list->Count())
        return nullptr;
    return m_list->GetTimer(m_list->CurrentIndex - 1);
}

bool TTimerForm::IsPowerUnit() const
{
    const TUnitType type = m_device ? m_device->DeviceType : 0;
    return type >= UnitTypeShutDown && type <= UnitTypeHibernate;
}

void TTimerForm::ShowTimer(TX10Timer &timer)
{
    {
        const TLoading loading(m_loading);
        const int year = CurrentYear();
        const QDate from = ToQDate(MoveDateIntoYear(DateOf(timer.FromDate), year));
        const QDate to = ToQDate(MoveDateIntoYear(DateOf(timer.ToDate), year));
        // Wide first, so that neither date is clamped by the previous timer's range.
        m_fromDate->setDateRange(QDate(year, 1, 1), QDate(year, 12, 31));
        m_toDate->setDateRange(QDate(year, 1, 1), QDate(year, 12, 31));
        m_fromDate->setDate(from);
        m_toDate->setDate(to);
        m_fromDate->setDateRange(QDate(year, 1, 1), std::max(from, to));
        m_toDate->setDateRange(from, QDate(year, 12, 31));

        const std::array<TEdgeControls, 2> edges = EdgeControls(timer);
        // The controller cannot shut the computer down: that edge is always the computer's.
        if (IsPowerUnit())
            timer.On->StoreInInterface = false;
        for (const auto &e : edges) {
            const int setting = std::clamp(int(e.edge->TimeSetting), 0, 3);
            e.group->button(setting)->setChecked(true);
            e.time->setTime(PickerTime(e.edge->Time));
            e.delayGroup->button(e.edge->DelayDirection == DelayAfter ? 1 : 0)->setChecked(true);
            e.delay->setTime(PickerTime(e.edge->Delay));
            e.notEarlier->setTime(PickerTime(e.edge->NotEarlierThan));
            e.notLater->setTime(PickerTime(e.edge->NotLaterThan));
            e.multiple->setChecked(e.edge->Multiple);
            e.security->setChecked(e.edge->Security);
            e.store->setChecked(m_memory && e.edge->StoreInInterface);
        }
        for (int d = 0; d < 7; ++d)
            m_days[d]->setChecked(timer.HasDay(d));
        m_brightenFirst->setChecked(timer.BrightenFirst);
        m_relative->setChecked(timer.Relative);
        ApplyDimRange();
        m_dim->setValue(timer.DimLevel);
        ShowDimPosition();
    }
    // Choosing the radio items enables the controls that belong to them.
    ApplyEnabling();
}

std::array<TTimerForm::TEdgeControls, 2> TTimerForm::EdgeControls(TX10Timer &timer) const
{
    return {{
        {timer.On.get(), m_rgOn, m_onTime, m_rgOnDelay, m_onDelay, m_onNotEarlier, m_onNotLater, m_onMultiple,
         m_onSecurity, m_onStore},
        {timer.Off.get(), m_rgOff, m_offTime, m_rgOffDelay, m_offDelay, m_offNotEarlier, m_offNotLater,
         m_offMultiple, m_offSecurity, m_offStore},
    }};
}

void TTimerForm::StoreTimer(TX10Timer &timer) const
{
    timer.FromDate = FromQDate(m_fromDate->date());
    timer.ToDate = FromQDate(m_toDate->date());
    const std::array<TEdgeControls, 2> edges = EdgeControls(timer);
    for (const auto &e : edges) {
        e.edge->TimeSetting = TTimeSetting(std::max(0, e.group->checkedId()));
        e.edge->Time = MinuteValue(e.time);
        e.edge->Delay = MinuteValue(e.delay);
        e.edge->NotEarlierThan = MinuteValue(e.notEarlier);
        e.edge->NotLaterThan = EncodeTime(e.notLater->time().hour(), e.notLater->time().minute(), 59);
        e.edge->DelayDirection = e.delayGroup->checkedId() == 1 ? DelayAfter : DelayBefore;
        e.edge->Multiple = e.multiple->isChecked();
        e.edge->Security = e.security->isChecked();
        if (m_memory)
            e.edge->StoreInInterface = e.store->isChecked();
    }
    std::uint8_t days = 0;
    for (int d = 0; d < 7; ++d) {
        if (m_days[d]->isChecked())
            days |= std::uint8_t(1u << d);
    }
    timer.Days = days;
    timer.BrightenFirst = m_brightenFirst->isChecked();
    timer.Relative = m_relative->isChecked();
    timer.DimLevel = std::int8_t(m_dim->value());
}

void TTimerForm::ApplyEnabling()
{
    if (!m_device)
        return;
    TDevice &device = *m_device;
    m_rgOnBox->setEnabled(device.Accepts(TX10Function::On));
    m_rgOffBox->setEnabled(device.Accepts(TX10Function::Off) && !IsPowerUnit());
    const struct
    {
        QGroupBox *box;
        QButtonGroup *group;
        QTimeEdit *time;
        QGroupBox *delayBox;
        QGroupBox *constraints;
        QGroupBox *special;
        QCheckBox *multiple;
        QCheckBox *security;
        QCheckBox *store;
        bool storable;
    } edges[] = {
        {m_rgOnBox, m_rgOn, m_onTime, m_rgOnDelayBox, m_onConstraints, m_onSpecial, m_onMultiple,
         m_onSecurity, m_onStore, m_memory && !IsPowerUnit()},
        {m_rgOffBox, m_rgOff, m_offTime, m_rgOffDelayBox, m_offConstraints, m_offSpecial, m_offMultiple,
         m_offSecurity, m_offStore, m_memory},
    };
    for (const auto &e : edges) {
        const bool enabled = e.box->isEnabled();
        const int item = e.group->checkedId();
        const bool sun = enabled && (item == 2 || item == 3);
        e.time->setEnabled(enabled && item == kTimeItem);
        e.delayBox->setEnabled(sun);
        e.constraints->setEnabled(sun);
        e.special->setEnabled(enabled);
        e.multiple->setEnabled(item > 0);
        e.security->setEnabled(item > 0);
        e.store->setEnabled(item > 0 && e.storable);
    }
    m_dim->setEnabled(device.Accepts(TX10Function::Dim));
    m_brightenFirst->setEnabled(m_dim->isEnabled() && m_dim->value() < 0);
    const bool relative = m_dim->isEnabled() && !device.TypeInfo().DimMemory;
    m_relative->setEnabled(relative);
    if (!relative)
        m_relative->setChecked(false); // its handler narrows the dim range
    if (!m_documentMode)
        DisableEditing();
}

void TTimerForm::DisableEditing()
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_del, m_chartButton, m_fromDate, m_toDate, m_rgOnBox, m_rgOffBox,
                                          m_dim, m_relative, m_brightenFirst, m_rgOnDelayBox, m_rgOffDelayBox,
                                          m_onConstraints, m_offConstraints, m_onSpecial, m_offSpecial})
        w->setEnabled(false);
    for (QToolButton *day : m_days)
        day->setEnabled(false);
    for (QPushButton *preset : m_dayPresets)
        preset->setEnabled(false);
}

void TTimerForm::UpdateNavigation()
{
    const int count = m_list != nullptr ? m_list->Count() : 0;
    const int position = m_list != nullptr ? m_list->CurrentIndex : 0;
    const bool later = position < count;
    m_previous->setEnabled(position > 1);
    m_next->setEnabled(m_documentMode ? position < kMaxTimers : later);
    m_next->setToolTip(later ? QStringLiteral("Next timer") : QStringLiteral("Create timer"));
    m_del->setEnabled(count > 0 && m_documentMode);
    m_chartButton->setEnabled(count > 0 && m_documentMode);
    if (!m_chartButton->isEnabled() && ChartOpen())
        CloseChart();
}

void TTimerForm::ShowCurrent()
{
    TX10Timer *timer = Current();
    QWidget *first = m_pages->widget(PageTimer);
    if (timer == nullptr) {
        m_index->setText(QStringLiteral("No timers defined"));
        m_pages->setCurrentIndex(PageTimer);
        first->setVisible(false);
        m_pages->setEnabled(false);
        return;
    }
    if (!m_pages->isEnabled()) {
        m_pages->setEnabled(true);
        m_pages->setCurrentIndex(PageTimer);
        first->setVisible(true);
    }
    ShowTimer(*timer);
    m_index->setText(QString::number(m_list->CurrentIndex) + QLatin1Char('/') +
                     QString::number(m_list->Count()));
}

void TTimerForm::done(int result)
{
    if ((result == QDialog::Accepted || result == QDialog::Rejected) && m_documentMode) {
        if (TX10Timer *timer = Current())
            StoreTimer(*timer);
    }
    QDialog::done(result);
}

// ---- handlers ---------------------------------------------------------------------------------

void TTimerForm::rgOnClick()
{
    if (m_documentMode)
        ApplyEnabling();
    RefreshChart();
}

void TTimerForm::rgOffClick()
{
    if (m_documentMode)
        ApplyEnabling();
    RefreshChart();
}

void TTimerForm::TimePickerChange()
{
    if (m_loading == 0)
        RefreshChart();
}

void TTimerForm::Correct(const std::function<void()> &fix)
{
    if (m_loading != 0)
        return;
    {
        // The correction's own change is no new edit.
        const TLoading loading(m_loading);
        fix();
    }
    RefreshChart();
}

void TTimerForm::DelayPickerChange(QTimeEdit *picker)
{
    Correct([picker] {
        if (PickerMinutes(picker) > kMaxDelayMinutes)
            picker->setTime(QTime(0, 0));
    });
}

void TTimerForm::NotEarlierThanChange(QTimeEdit *notEarlier, QTimeEdit *notLater)
{
    Correct([notEarlier, notLater] {
        if (PickerMinutes(notEarlier) > PickerMinutes(notLater))
            notEarlier->setTime(notLater->time());
    });
}

void TTimerForm::NotLaterThanChange(QTimeEdit *notEarlier, QTimeEdit *notLater)
{
    Correct([notEarlier, notLater] {
        if (PickerMinutes(notLater) < PickerMinutes(notEarlier))
            notLater->setTime(notEarlier->time());
    });
}

void TTimerForm::FromDateDateTimePickerChange()
{
    Correct([this] { m_toDate->setMinimumDate(m_fromDate->date()); });
}

void TTimerForm::ToDateDateTimePickerChange()
{
    Correct([this] { m_fromDate->setMaximumDate(m_toDate->date()); });
}

void TTimerForm::SetDays(int days)
{
    for (int d = 0; d < 7; ++d)
        m_days[d]->setChecked((days >> d) & 1);
}

void TTimerForm::ApplyDimRange()
{
    // A relative level dims (negative) or brightens (positive); an absolute one is 0 to 100.
    m_dim->setRange(m_relative->isChecked() ? -100 : 0, 100);
}

void TTimerForm::ShowDimPosition()
{
    m_dim->setToolTip(QString::number(m_dim->value()));
    m_brightenFirst->setEnabled(m_dim->isEnabled() && m_dim->value() < 0 && m_documentMode);
}

void TTimerForm::tbDimChange()
{
    if (m_loading == 0)
        ShowDimPosition();
}

void TTimerForm::chkRelativeClick()
{
    ApplyDimRange(); // a negative position becomes 0 with the narrower range
    ShowDimPosition();
}

void TTimerForm::btnDelClick()
{
    if (m_list == nullptr || Current() == nullptr || !m_documentMode)
        return;
    m_list->Delete(m_list->CurrentIndex - 1);
    if (m_list->CurrentIndex > m_list->Count())
        m_list->CurrentIndex = m_list->Count();
    UpdateNavigation();
    // The chart draws from the controls: they show the timer that took the removed one's place
    // first.
    ShowCurrent();
    RefreshChart();
}

void TTimerForm::NextButtonClick()
{
    if (m_list == nullptr)
        return;
    TX10Timer *shown = Current();
    if (m_list->CurrentIndex < m_list->Count()) {
        if (shown != nullptr && m_documentMode)
            StoreTimer(*shown);
        ++m_list->CurrentIndex;
    } else if (m_documentMode && m_list->Count() < kMaxTimers) {
        if (shown != nullptr)
            StoreTimer(*shown);
        m_list->AddNew();
        m_list->CurrentIndex = m_list->Count();
    } else {
        return;
    }
    ShowCurrent();
    UpdateNavigation();
    RefreshChart();
}

void TTimerForm::PreviousButtonClick()
{
    if (m_list == nullptr || m_list->CurrentIndex <= 1)
        return;
    if (TX10Timer *shown = Current(); shown != nullptr && m_documentMode)
        StoreTimer(*shown);
    --m_list->CurrentIndex;
    ShowCurrent();
    UpdateNavigation();
    RefreshChart();
}

void TTimerForm::btnChartClick()
{
    if (ChartOpen())
        CloseChart();
    else
        OpenChart();
}

// ---- chart ------------------------------------------------------------------------------------

void TTimerForm::OpenChart()
{
    if (ChartOpen())
        return;
    const int editorWidth = m_editor->width();
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(0);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("Chart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);

    QCategoryAxis *timeAxis = NewTimeOfDayAxis(1, AxisTitleFont());
    QCategoryAxis *dayAxis = NewDayOfYearAxis(AxisTitleFont());
    m_chart->addAxis(timeAxis, Qt::AlignLeft);
    m_chart->addAxis(dayAxis, Qt::AlignBottom);

    static const struct
    {
        const char *title;
        QColor colour;
    } kSeries[ChartSeriesCount] = {
        {"Sunrise / sunset", kOlive}, {"Sunset", kOlive}, {"Today", kBlue}, {"On", kRed}, {"On", kGreen},
    };
    for (int i = 0; i < ChartSeriesCount; ++i) {
        auto *series = new QLineSeries;
        series->setName(QLatin1String(kSeries[i].title));
        series->setColor(kSeries[i].colour);
        m_chart->addSeries(series);
        series->attachAxis(dayAxis);
        series->attachAxis(timeAxis);
        m_series[i] = series;
    }
    static_cast<QHBoxLayout *>(layout())->addWidget(m_chartView, 1);
    m_chartView->setMinimumWidth(editorWidth);
    resize(width() + editorWidth + layout()->spacing(), height());
    m_chartButton->setChecked(true);
    RefreshChart();
}

void TTimerForm::CloseChart()
{
    if (!ChartOpen())
        return;
    const int chartWidth = m_chartView->width() + layout()->spacing();
    layout()->removeWidget(m_chartView);
    delete m_chartView; // frees the chart and its series
    m_chartView = nullptr;
    m_chart = nullptr;
    std::fill(std::begin(m_series), std::end(m_series), nullptr);
    m_chartButton->setChecked(false);
    resize(std::max(minimumSizeHint().width(), width() - chartWidth), height());
}

void TTimerForm::RefreshChart()
{
    if (!ChartOpen() || m_loading != 0)
        return;
    TSunPlot plot;
    if (m_context.Sun != nullptr)
        plot = PlotSunTimes(*m_context.Sun, Today());
    m_series[SunriseSeries]->replace(plot.Sunrise);
    m_series[SunsetSeries]->replace(plot.Sunset);
    m_series[TodaySeries]->replace(plot.Today);

    QList<QPointF> on, off;
    if (m_context.Image != nullptr && Current() != nullptr && m_device) {
        TX10Timer onTimer(m_device.data());
        TX10Timer offTimer(m_device.data());
        StoreTimer(onTimer);
        StoreTimer(offTimer);
        onTimer.Off->TimeSetting = TTimeSetting::None;
        offTimer.On->TimeSetting = TTimeSetting::None;
        m_context.Image->PlotEepromTimerTimes(onTimer, offTimer, on, off);
    }
    m_series[OnSeries]->replace(on);
    m_series[OffSeries]->replace(off);

    // The day axis spans the current year, a label every 30 days.
    auto *dayAxis = static_cast<QCategoryAxis *>(m_chart->axes(Qt::Horizontal).constFirst());
    const int year = CurrentYear();
    const TDateTime first = EncodeDate(year, 1, 1);
    const TDateTime last = EncodeDate(year, 12, 31);
    QList<TDateTime> ticks;
    for (TDateTime d = first; d <= last; d += 30)
        ticks.append(d);
    SetDayAxisLabels(*dayAxis, ticks, first, last);
}

} // namespace lumidor

#include "moc_timer_form.cpp"
