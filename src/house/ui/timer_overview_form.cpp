/*
 * Builds a sortable, filterable table of the timers in a house and prints it. FillTimerOverview
 * walks rooms, devices and timers into m_rows, a flat copy of the texts and sort keys;
 * SortGridByCols orders that vector, and ShowRows copies it into the table widget. User actions
 * and house changes run the same pair, fill and then sort, because a fill leaves the rows in house
 * order. Signals from the house and its rooms are gathered into one queued rebuild, so a burst of
 * changes costs one refill. Printing reads m_rows for the content and the table widget for the
 * column widths, so paper follows what is on screen.
 */
#include "house/ui/timer_overview_form.h"

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "house/timers.h"
#include "house/ui/device_pictures.h"
#include "house/ui/window_bounds.h"
#include "platform/ui/main_widget.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumidor {

namespace {

// The first form constructed while this is null registers itself here, and its destructor clears
// it again. Execute uses it to keep a second overview from opening.
TTimerOverviewForm *g_overview = nullptr;

// These two texts are both the first entry of the filter lists and the value the filters are
// compared with, so a list must be reset with the same constant to mean "no filter".
const QString kAllRooms = QStringLiteral("All rooms");
const QString kAllDevices = QStringLiteral("All devices");

const QColor kInactiveText(0x80, 0x80, 0x80);
const QColor kOnText(0x00, 0xFF, 0x00);
const QColor kOffText(0xFF, 0x00, 0x00);
const QColor kPrintLines(0x33, 0x33, 0x33);

// Indexed by TColumn, so the order must match the enum and the order of TRow::Texts. The last two
// are blank because SetHeaders and PrintRow show an icon there instead.
const char *const kHeaders[TTimerOverviewForm::ColumnCount] = {"Room",
                                                               "Device",
                                                               "From date",
                                                               "To date",
                                                               "On",
                                                               "Off",
                                                               "Days",
                                                               "Constraint (on)",
                                                               "Constraint (off)",
                                                               "Special (on)",
                                                               "Special (off)",
                                                               "",
                                                               ""};

// A combo box whose list is refilled each time it drops down.
class TDropDownComboBox final : public QComboBox
{
public:
    std::function<void()> OnDropDown;

    void showPopup() override
    {
        // The refill has to run before the base call, which lays out the popup from the items
        // present at that moment.
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// This text is also how a device is recognised by the device filter: the list entries, the row
// filter and the check for vanished devices all compare it. Changing the format in one place alone
// would make the filter match nothing.
QString DeviceText(const TDevice &device)
{
    return device.Caption() + QStringLiteral(" (") + AddressText(device.House, device.Unit) +
           QLatin1Char(')');
}

QString DayMonth(TDateTime value)
{
    return ToQDate(value).toString(QStringLiteral("dd-MM"));
}

bool IsSun(const TSingleTimer &edge)
{
    return edge.TimeSetting == TTimeSetting::Dusk || edge.TimeSetting == TTimeSetting::Dawn;
}

// Empty for an edge that is not dusk or dawn, since the limits are shown for sun edges alone. The
// full day, 0:00 to 23:59 (minute 0 to 24 * 60 - 1 = 1439), counts as no limit and gives "0"; a
// lower bound of 6:00 (minute 360) gives "1".
QString ConstraintText(const TSingleTimer &edge)
{
    if (!IsSun(edge))
        return {};
    const bool limited =
        MinuteOfTheDay(edge.NotEarlierThan) != 0 || MinuteOfTheDay(edge.NotLaterThan) != 24 * 60 - 1;
    return limited ? QStringLiteral("1") : QStringLiteral("0");
}

// An unset edge gives an empty cell, which keeps "no such edge" apart from "edge with the flag
// off", shown as "0".
QString FlagText(const TSingleTimer &edge, bool flag)
{
    if (!edge.IsSet())
        return {};
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

// True for columns 7 to 12, the ones holding "0", "1" or nothing. The table and the printout both
// ask here, so they align alike.
bool CenteredColumn(int column)
{
    return column >= TTimerOverviewForm::ColConstraintOn;
}

QIcon StoreIcon(const QWidget *widget)
{
    return widget->style()->standardIcon(QStyle::SP_ArrowDown);
}

} // namespace

// The order of the steps matters: the header colour must be known before BuildControls puts it in
// a style sheet, and the filter boxes must exist before FillTimerOverview reads their texts. The
// house is kept by reference and must outlive the form.
TTimerOverviewForm::TTimerOverviewForm(THouse &house, TEditorOpener opener, QWidget *parent)
    : QDialog(parent), m_house(house), m_opener(std::move(opener))
{
    setObjectName(QStringLiteral("TimerOverviewForm"));
    setWindowTitle(QStringLiteral("Timer overview"));
    setWindowIcon(TimerGlyph(true));
    // Starts with the columns as sort keys from left to right, all ascending, so the first view is
    // by room, then device, then from date. m_order must stay a permutation of all columns,
    // because HeaderClicked searches it without checking for a miss.
    for (int c = 0; c < ColumnCount; ++c) {
        m_order[std::size_t(c)] = c;
        m_ascending[std::size_t(c)] = true;
    }
    // Colours are stored as $BBGGRR.
    const int color = Settings().Read(keys::Desktop::Color);
    // The low byte is red: a stored 0xCC8844 gives red 0x44, green 0x88 and blue 0xCC.
    m_fixedColor = QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    BuildControls();
    connect(&m_house, &THouse::RoomAdded, this, &TTimerOverviewForm::ScheduleRebuild);
    connect(&m_house, &THouse::RoomRemoved, this, &TTimerOverviewForm::ScheduleRebuild);
    connect(&m_house, &THouse::RoomMoved, this, &TTimerOverviewForm::ScheduleRebuild);
    FillTimerOverview();
    SortGridByCols();
    ReadBounds();
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        m_printer.setPageOrientation(QPageLayout::Landscape);
    if (g_overview == nullptr)
        g_overview = this;
}

TTimerOverviewForm::~TTimerOverviewForm()
{
    // A form that did not register itself leaves the pointer to the registered one alone.
    if (g_overview == this)
        g_overview = nullptr;
    WriteBounds();
}

void TTimerOverviewForm::BuildControls()
{
    auto *menuBar = new QMenuBar(this);
    QMenu *file = menuBar->addMenu(QStringLiteral("&File"));
    m_printAction = file->addAction(QStringLiteral("&Print..."));
    m_printAction->setObjectName(QStringLiteral("PrintDlg"));
    m_printAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    m_printAction->setStatusTip(QStringLiteral("Prints the timer overview"));
    m_printAction->setToolTip(QStringLiteral("Prints the timer overview"));
    m_exitAction = file->addAction(QStringLiteral("E&xit"));
    m_exitAction->setObjectName(QStringLiteral("ExitAction"));
    m_exitAction->setToolTip(QStringLiteral("Exit"));
    m_exitAction->setStatusTip(QStringLiteral("Exits the timer overview"));
    // Printers can come and go while the window is open, so the state is read again when the menu
    // opens. The call below sets it once up front, because Ctrl+P can be used before the menu has
    // ever been shown.
    connect(file, &QMenu::aboutToShow, this,
            [this] { m_printAction->setEnabled(!QPrinterInfo::availablePrinterNames().isEmpty()); });
    m_printAction->setEnabled(!QPrinterInfo::availablePrinterNames().isEmpty());
    connect(m_printAction, &QAction::triggered, this, [this] { PrintDlgAccept(); });
    connect(m_exitAction, &QAction::triggered, this, &QDialog::close);

    auto *roomBox = new TDropDownComboBox;
    roomBox->OnDropDown = [this] { cboRoomDropDown(); };
    m_cboRoom = roomBox;
    m_cboRoom->setObjectName(QStringLiteral("cboRoom"));
    m_cboRoom->addItem(kAllRooms);
    auto *deviceBox = new TDropDownComboBox;
    deviceBox->OnDropDown = [this] { cboDeviceDropDown(); };
    m_cboDevice = deviceBox;
    m_cboDevice->setObjectName(QStringLiteral("cboDevice"));
    m_cboDevice->addItem(kAllDevices);
    for (QComboBox *box : {m_cboRoom, m_cboDevice})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The activated signal comes from a choice by the user, not from clear, addItem or
    // setCurrentIndex. The lists can therefore be refilled in code without starting another fill
    // of the table.
    connect(m_cboRoom, &QComboBox::activated, this, [this](int index) { cboRoomChange(index); });
    connect(m_cboDevice, &QComboBox::activated, this, [this](int index) { cboDeviceChange(index); });

    m_grid = new QTableWidget(0, ColumnCount);
    m_grid->setObjectName(QStringLiteral("TimerOverviewStringGrid"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setShowGrid(true);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; }").arg(m_fixedColor.name()));
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { HeaderClicked(column); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { RowDoubleClicked(row, column); });

    m_ok = new QPushButton(QStringLiteral("OK"));
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::close);

    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Room:")));
    filters->addWidget(m_cboRoom);
    filters->addWidget(new QLabel(QStringLiteral("Device:")));
    filters->addWidget(m_cboDevice);
    filters->addStretch();
    filters->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(m_grid, 1);
    layout->addLayout(filters);
}

// ---- texts ------------------------------------------------------------------------------------

QString TTimerOverviewForm::DaysText(std::uint8_t days)
{
    days &= AllWeekdays;
    switch (days) {
    case 0:
        return QStringLiteral("None");
    case 0b1000001:
        return QStringLiteral("Weekend");
    case 0b0111110:
        return QStringLiteral("Weekdays");
    case AllWeekdays:
        return QStringLiteral("All week");
    default:
        break;
    }
    static const char *const kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
    QStringList names;
    for (int d = 0; d < 7; ++d) {
        if ((days >> d) & 1)
            names.append(QLatin1String(kNames[d]));
    }
    return names.join(QStringLiteral(", "));
}

QString TTimerOverviewForm::EdgeText(const TSingleTimer &edge)
{
    // Hours without a leading zero, minutes with one: 425 minutes is 7 hours and 5 minutes, giving
    // "7:05".
    const auto hmm = [](TDateTime value) -> QString {
        const int minutes = MinuteOfTheDay(value);
        return QString::number(minutes / 60) + QLatin1Char(':') +
               QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    };
    switch (edge.TimeSetting) {
    case TTimeSetting::None:
        return {};
    case TTimeSetting::Time:
        return hmm(edge.Time);
    default:
        break;
    }
    // With a delay of zero the direction has no meaning, so the name of the setting stands alone.
    // Otherwise a delay of 30 minutes reads "0:30 after " or "0:30 before " followed by that name.
    if (TimeToMinutes(edge.Delay) == 0)
        return TimeSettingName(edge.TimeSetting);
    return hmm(edge.Delay) +
           (edge.DelayDirection == DelayAfter ? QStringLiteral(" after ") : QStringLiteral(" before ")) +
           TimeSettingName(edge.TimeSetting);
}

TDateTime TTimerOverviewForm::EdgeSortKey(const TSingleTimer &edge)
{
    switch (edge.TimeSetting) {
    case TTimeSetting::None:
        return 0;
    case TTimeSetting::Time:
        // Going through whole minutes drops the date and the seconds, so two edges that show the
        // same time get the same key and the next sort column decides between them.
        return MinutesToTime(MinuteOfTheDay(edge.Time));
    default:
        break;
    }
    // A delay of 30 minutes gives 470 ms for before and 530 ms for after, so sun edges sort among
    // themselves by their offset. A fixed time of 0:01 is already 60000 ms. Dusk and dawn with
    // equal delay and direction share a key.
    const int delay = TimeToMinutes(edge.Delay);
    return (500 + (edge.DelayDirection == DelayAfter ? delay : -delay)) * OneMillisecond;
}

// ---- rows -------------------------------------------------------------------------------------

void TTimerOverviewForm::FillTimerOverview()
{
    m_rows.clear();
    const QString roomFilter = m_cboRoom->currentText();
    const QString deviceFilter = m_cboDevice->currentText();
    for (int r = 0; r < m_house.RoomCount(); ++r) {
        const TRoom *room = m_house.Room(r);
        if (roomFilter != kAllRooms && room->Name() != roomFilter)
            continue;
        for (int d = 0; d < room->Count(); ++d) {
            TDevice *device = room->GetDevice(d);
            const QString deviceText = DeviceText(*device);
            if (deviceFilter != kAllDevices && deviceText != deviceFilter)
                continue;
            for (int t = 0; t < device->Timers->Count(); ++t) {
                const TX10Timer &timer = *device->Timers->GetTimer(t);
                TRow row;
                row.Device = device;
                // The editor counts timers from 1, the loop from 0. The number is a position, not
                // an identity, so it is valid as long as the device's timer list keeps its order;
                // a refill renews it.
                row.Index = t + 1;
                row.FromDay = DayOfTheYear(timer.FromDate);
                row.ToDay = DayOfTheYear(timer.ToDate);
                row.Active = device->Active;
                row.OnKey = EdgeSortKey(*timer.On);
                row.OffKey = EdgeSortKey(*timer.Off);
                row.Texts = {room->Name(),
                             deviceText,
                             DayMonth(timer.FromDate),
                             DayMonth(timer.ToDate),
                             EdgeText(*timer.On),
                             EdgeText(*timer.Off),
                             DaysText(timer.Days),
                             ConstraintText(*timer.On),
                             ConstraintText(*timer.Off),
                             FlagText(*timer.On, timer.On->Security || timer.On->Multiple),
                             FlagText(*timer.Off, timer.Off->Security || timer.Off->Multiple),
                             FlagText(*timer.On, timer.On->StoreInInterface),
                             FlagText(*timer.Off, timer.Off->StoreInInterface)};
                m_rows.push_back(std::move(row));
            }
        }
    }
    WatchRooms();
    ShowRows();
}

// Runs on each fill so that rooms added since the last one are watched too. Qt::UniqueConnection
// makes repeated calls harmless: a pair already connected is not connected again. It works with
// member function pointers, not with lambdas, which is why ScheduleRebuild is a named slot.
void TTimerOverviewForm::WatchRooms()
{
    for (int r = 0; r < m_house.RoomCount(); ++r) {
        const TRoom *room = m_house.Room(r);
        connect(room, &TRoom::DeviceAdded, this, &TTimerOverviewForm::ScheduleRebuild, Qt::UniqueConnection);
        connect(room, &TRoom::DeviceRemoved, this, &TTimerOverviewForm::ScheduleRebuild,
                Qt::UniqueConnection);
        connect(room, &TRoom::DeviceMoved, this, &TTimerOverviewForm::ScheduleRebuild, Qt::UniqueConnection);
    }
}

// The signals arrive while the house is still changing, so the work waits for the event loop. The
// flag lets the first signal queue the rebuild and the following ones return at once; removing ten
// devices in a row gives one rebuild. Because the form is the context object, a queued call is
// dropped if the form is destroyed first.
void TTimerOverviewForm::ScheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { RebuildAfterHouseChange(); }, Qt::QueuedConnection);
}

void TTimerOverviewForm::RebuildAfterHouseChange()
{
    // Cleared before the work, so a change signalled from here on queues a new rebuild instead of
    // being lost.
    m_rebuildScheduled = false;
    const QString roomFilter = m_cboRoom->currentText();
    // Starts as true when a room is chosen and turns false at the first room with that name, which
    // also ends the loop. With no filter set it is false from the start and the loop is skipped.
    bool roomGone = roomFilter != kAllRooms;
    for (int r = 0; r < m_house.RoomCount() && roomGone; ++r)
        roomGone = m_house.Room(r)->Name() != roomFilter;
    const QString deviceFilter = m_cboDevice->currentText();
    bool deviceGone = deviceFilter != kAllDevices;
    for (const TDevice *device : m_house.Devices()) {
        if (deviceGone)
            deviceGone = DeviceText(*device) != deviceFilter;
    }
    if (roomGone) {
        m_cboRoom->clear();
        m_cboRoom->addItem(kAllRooms);
    }
    // A vanished room resets the device filter as well, since that choice was made within the
    // room. Adding the first item to the cleared box makes it current, so the fill below reads "no
    // filter".
    if (roomGone || deviceGone) {
        m_cboDevice->clear();
        m_cboDevice->addItem(kAllDevices);
    }
    FillTimerOverview();
    SortGridByCols();
}

// Gives -1, 0 or 1, with the sign turned for a descending column. Dates compare by day of the
// year, not by their dd-MM text: 05-02 (day 36) comes before 01-03 (day 60 in a common year),
// although as text it would come after. The On and Off columns use the keys from EdgeSortKey for
// the same reason.
int TTimerOverviewForm::CompareRows(const TRow &a, const TRow &b, int column) const
{
    int result = 0;
    const auto compare = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case ColFromDate:
        result = compare(a.FromDay, b.FromDay);
        break;
    case ColToDate:
        result = compare(a.ToDay, b.ToDay);
        break;
    case ColOn:
        result = compare(a.OnKey, b.OnKey);
        break;
    case ColOff:
        result = compare(a.OffKey, b.OffKey);
        break;
    default:
        result = QString::localeAwareCompare(a.Texts[std::size_t(column)], b.Texts[std::size_t(column)]);
        // localeAwareCompare promises just a sign, so its result is brought to -1, 0 or 1 like
        // those of the other columns.
        result = compare(result, 0);
        break;
    }
    return m_ascending[std::size_t(column)] ? result : -result;
}

void TTimerOverviewForm::SortGridByCols()
{
    // Keys in order, the primary first: one stable sort with the whole key list gives what
    // stable passes from the last key to the primary give.
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const TRow &a, const TRow &b) {
        for (const int column : m_order) {
            const int c = CompareRows(a, b, column);
            if (c != 0)
                return c < 0;
        }
        // Rows equal in every column are equivalent; the stable sort then leaves them in the order
        // they already had, which after a fill is house order.
        return false;
    });
    ShowRows();
}

void TTimerOverviewForm::HeaderClicked(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // A click on the primary column turns its direction. A click on another column moves it to the
    // front and keeps the rest in their relative order: from 0, 1, 2, 3, 4 a click on 4 gives 4,
    // 0, 1, 2, 3. The former primary thus becomes the second key and keeps its direction, while
    // the new one starts ascending.
    if (m_order[0] == column) {
        m_ascending[std::size_t(column)] = !m_ascending[std::size_t(column)];
    } else {
        auto at = std::find(m_order.begin(), m_order.end(), column);
        std::rotate(m_order.begin(), at, at + 1);
        m_ascending[std::size_t(column)] = true;
    }
    SortGridByCols();
}

QString TTimerOverviewForm::HeaderText(int column) const
{
    QString text = QLatin1String(kHeaders[column]);
    if (m_order[0] == column)
        text += m_ascending[std::size_t(column)] ? QStringLiteral(" >") : QStringLiteral(" <");
    return text;
}

void TTimerOverviewForm::SetHeaders()
{
    for (int c = 0; c < ColumnCount; ++c) {
        auto *item = new QTableWidgetItem(HeaderText(c));
        if (c == ColStoreOn || c == ColStoreOff)
            item->setIcon(StoreIcon(this));
        // The table takes ownership of the item and deletes the one it replaces, so calling this
        // on each refresh does not leak.
        m_grid->setHorizontalHeaderItem(c, item);
    }
}

// Table row r shows m_rows[r], and RowDoubleClicked depends on that match. The table's own sorting
// must therefore stay off; ordering belongs to SortGridByCols.
void TTimerOverviewForm::ShowRows()
{
    m_grid->clearContents();
    SetHeaders();
    // The table keeps one (empty) row below its header when there are no timers.
    m_grid->setRowCount(std::max(1, int(m_rows.size())));
    QFont bold = m_grid->font();
    bold.setBold(true);
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const TRow &row = m_rows[std::size_t(r)];
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem(row.Texts[std::size_t(c)]);
            // Grey for an inactive device wins over the On and Off colours, and those cells are
            // not bold then. PrintRow repeats this choice and has to be changed along with it.
            if (!row.Active) {
                item->setForeground(kInactiveText);
            } else if (c == ColOn || c == ColOff) {
                item->setForeground(c == ColOn ? kOnText : kOffText);
                item->setFont(bold);
            }
            if (CenteredColumn(c))
                item->setTextAlignment(Qt::AlignCenter);
            m_grid->setItem(r, c, item);
        }
    }
    // Fits the widths again after each refresh, which overrides widths the user dragged. PrintGrid
    // takes its column widths from here.
    m_grid->resizeColumnsToContents();
}

// A negative row gives the header texts; a row past the end throws from at().
QStringList TTimerOverviewForm::RowTexts(int row) const
{
    QStringList texts;
    for (int c = 0; c < ColumnCount; ++c)
        texts.append(row < 0 ? HeaderText(c) : m_rows.at(std::size_t(row)).Texts[std::size_t(c)]);
    return texts;
}

void TTimerOverviewForm::RowDoubleClicked(int row, int column)
{
    // Also catches the empty placeholder row: with no timers the table has a row 0, but m_rows is
    // empty.
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // Columns 0 to 6 open the timer page, 7 and 8 the constraints page, and 9 to 12 the special
    // settings page, so the editor opens where the clicked value can be changed.
    const int page = column <= ColDays            ? TTimerForm::PageTimer
                     : column <= ColConstraintOff ? TTimerForm::PageConstraints
                                                  : TTimerForm::PageSpecialSettings;
    // This reference must not be used after the opener returns: a queued rebuild can run while the
    // editor is open and replace m_rows. The device pointer is null once the device is destroyed,
    // in which case no editor opens and the table is just refreshed.
    const TRow &clicked = m_rows[std::size_t(row)];
    if (clicked.Device && m_opener)
        m_opener(*clicked.Device, clicked.Index, page);
    FillTimerOverview();
    SortGridByCols();
}

// ---- filters ----------------------------------------------------------------------------------

void TTimerOverviewForm::cboRoomDropDown()
{
    m_cboRoom->clear();
    m_cboRoom->addItem(kAllRooms);
    for (int r = 0; r < m_house.RoomCount(); ++r)
        m_cboRoom->addItem(m_house.Room(r)->Name());
    m_cboRoom->setCurrentIndex(0);
}

void TTimerOverviewForm::cboRoomChange(int index)
{
    // Does nothing when the box itself reported the choice, but makes a direct call with an index
    // work, as the fill reads the current text. The device filter is reset because a device from
    // another room would leave the table empty.
    m_cboRoom->setCurrentIndex(index);
    m_cboDevice->clear();
    m_cboDevice->addItem(kAllDevices);
    FillTimerOverview();
    SortGridByCols();
}

void TTimerOverviewForm::cboDeviceDropDown()
{
    const QString roomFilter = m_cboRoom->currentText();
    m_cboDevice->clear();
    m_cboDevice->addItem(kAllDevices);
    // Offers the devices of the chosen room alone, or those of all rooms when none is chosen,
    // using the same room test as FillTimerOverview.
    for (int r = 0; r < m_house.RoomCount(); ++r) {
        const TRoom *room = m_house.Room(r);
        if (roomFilter != kAllRooms && room->Name() != roomFilter)
            continue;
        for (int d = 0; d < room->Count(); ++d)
            m_cboDevice->addItem(DeviceText(*room->GetDevice(d)));
    }
    m_cboDevice->setCurrentIndex(0);
}

void TTimerOverviewForm::cboDeviceChange(int index)
{
    m_cboDevice->setCurrentIndex(index);
    FillTimerOverview();
    SortGridByCols();
}

// ---- printing ---------------------------------------------------------------------------------

void TTimerOverviewForm::PrintDlgAccept()
{
    // The dialog writes the user's choices into m_printer, which lives as long as the form, so a
    // second print starts from the settings of the first.
    QPrintDialog dialog(&m_printer, this);
    if (dialog.exec() == QDialog::Accepted)
        PrintGrid(m_printer);
}

// Works in the grid's pixels and lets the painter scale them to the page. Returns 0 when the
// printer cannot be opened; otherwise at least 1, since a table without timers still prints its
// header.
int TTimerOverviewForm::PrintGrid(QPrinter &printer)
{
    int gridWidth = 1; // one line more than there are columns
    for (int c = 0; c < ColumnCount; ++c)
        gridWidth += m_grid->columnWidth(c) + 1;
    QPainter painter;
    if (!painter.begin(&printer)) {
        AddToErrorLog(QStringLiteral("Printing the timer overview failed"));
        return 0;
    }
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The table takes 95 percent of the printable width. Thirteen columns of 80 pixels make 1 + 13
    // * 81 = 1054; on a page 3000 pixels wide the scale is 2850 / 1054, about 2.70.
    const double scale = 0.95 * page.width() / gridWidth;
    // Corrects for printers with different horizontal and vertical resolution: 600 by 1200 dpi
    // gives 2, so heights are stretched to keep the proportions. It stays 1 when no resolution is
    // reported.
    double ratio = 1;
    if (printer.logicalDpiX() > 0 && printer.logicalDpiY() > 0)
        ratio = double(printer.logicalDpiY()) / printer.logicalDpiX();
    else
        AddToLog(QStringLiteral("Getting resolution from printer failed (no resolution reported)"));
    // Draw in the grid's own pixels, scaled to the page width.
    painter.scale(scale, scale * ratio);
    QFont font = m_grid->font();
    // A size in pixels is scaled by the painter like the cells are. A size in points would be
    // converted with the printer's own resolution and then scaled again, and the text would
    // outgrow its cells.
    font.setPixelSize(std::max(1, QFontInfo(m_grid->font()).pixelSize()));
    painter.setFont(font);
    const int rowHeight = QFontMetrics(font).boundingRect(QStringLiteral("Text")).height() + 4;
    // The page height turned back into grid pixels, the unit of y and rowHeight: 2000 printer
    // pixels at a scale of 2.70 hold about 740.
    const int pageHeight = int(page.height() / (scale * ratio));

    int pages = 1;
    int y = 0;
    PrintRow(painter, -1, y, rowHeight);
    y += rowHeight;
    for (int r = 0; r < int(m_rows.size()); ++r) {
        // Breaks before a row that would cross the bottom edge, so no row is split, and repeats
        // the header at the top of the new page.
        if (y + rowHeight > pageHeight) {
            printer.newPage();
            ++pages;
            y = 0;
            PrintRow(painter, -1, y, rowHeight);
            y += rowHeight;
        }
        PrintRow(painter, r, y, rowHeight);
        y += rowHeight;
    }
    painter.end();
    return pages;
}

// A negative row draws the header. Within a cell the order is background, lines, then text or
// icon, since later drawing covers earlier.
void TTimerOverviewForm::PrintRow(QPainter &painter, int row, int y, int rowHeight) const
{
    const bool header = row < 0;
    const TRow *data = header ? nullptr : &m_rows[std::size_t(row)];
    QFont font = painter.font();
    int x = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        const int width = m_grid->columnWidth(c) + 1;
        const QRect cell(x, y, width, rowHeight);
        painter.fillRect(cell, header ? m_fixedColor : m_grid->palette().color(QPalette::Base));
        if (m_grid->showGrid()) {
            painter.setPen(kPrintLines);
            painter.drawRect(cell);
        }
        QColor colour = m_grid->palette().color(QPalette::Text);
        // The font object is shared by the cells of the row, so bold set for an On or Off cell has
        // to be taken back for the next one.
        font.setBold(false);
        if (data != nullptr && !data->Active) {
            colour = kInactiveText;
        } else if (data != nullptr && (c == ColOn || c == ColOff)) {
            colour = c == ColOn ? kOnText : kOffText;
            font.setBold(true);
        }
        painter.setFont(font);
        painter.setPen(colour);
        const QRect text = cell.adjusted(2, 0, -2, 0);
        if (header && (c == ColStoreOn || c == ColStoreOff)) {
            const int side = rowHeight - 2;
            StoreIcon(this).paint(&painter, QRect(cell.center().x() - side / 2, y + 1, side, side));
        } else {
            const QString value = header ? HeaderText(c) : data->Texts[std::size_t(c)];
            const Qt::Alignment align =
                (!header && CenteredColumn(c)) ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
            painter.drawText(text, int(align), value);
        }
        x += width;
    }
}

// ---- window -----------------------------------------------------------------------------------

void TTimerOverviewForm::ReadBounds()
{
    const keys::TWindowBoundsSettings &bounds = keys::TimerOverview::Bounds;
    // Sets the default size first, so it stands unless RestoreWindowBounds changes it.
    resize(bounds.Width.Default, bounds.Height.Default);
    RestoreWindowBounds(*this, bounds);
}

void TTimerOverviewForm::WriteBounds()
{
    SaveWindowBounds(*this, keys::TimerOverview::Bounds, QStringLiteral("timer overview"));
}

void TTimerOverviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RunDialogShowHandler(this);
}

TTimerOverviewForm *TTimerOverviewForm::Instance()
{
    return g_overview;
}

// Blocks until the window is closed, unless an overview is already open; then it returns at once
// and the arguments are not used. The form lives on the stack, so leaving the function destroys it
// and thereby writes its bounds.
void TTimerOverviewForm::Execute(THouse &house, const TTimerEditorContext &context, QWidget *parent)
{
    if (g_overview != nullptr) {
        // Only one overview: the open one comes to the front.
        g_overview->show();
        g_overview->raise();
        g_overview->activateWindow();
        return;
    }
    QWidget *owner = parent != nullptr ? parent : MainWidget();
    // The context is captured by copy, so the opener does not depend on the caller's object. The
    // editor gets the same owner as the overview as its parent.
    const auto opener = [context, owner](TDevice &device, int timer, int page) {
        TTimerForm::Execute(device, timer, page, context, owner);
    };
    TTimerOverviewForm form(house, opener, owner);
    form.exec();
}

} // namespace lumidor

#include "moc_timer_overview_form.cpp"
