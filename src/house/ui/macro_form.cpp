/*
 * A modal dialog edits a device's on and off macros in one table that moves between two tab pages.
 * ShowMacro turns an action list into rows of text, and the cell texts and item data are then the
 * working state until StoreGrid parses them back into m_shown and empties the table. A click
 * places an editor over the cell; its result goes into the row, and for the lists the After...
 * cascade refills the columns that depend on it. The form writes into the device's own lists, so
 * EditDeviceMacros clones them first and hands the clones and the outcome to the device
 * afterwards.
 */
#include "house/ui/macro_form.h"

#include "comm/exception.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/macros.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/message_dlg.h"

#include <algorithm>
#include <optional>
#include <set>

namespace lumidor {

namespace {

// Stands in a house or unit cell for "not one particular house or unit". The code compares cells
// with this text to choose the functions and extended codes a row may have, so lists and cells
// must use the same constant.
const QString AllText = QStringLiteral("All");
// Limit for a delay typed in the picker, in minutes: 4:00 (240) is accepted, 4:01 (241) falls back
// to 0:00 in DelayPickerChange.
constexpr int MaxDelayMinutes = 4 * 60;
constexpr int RowHeight = 21;
// Pixels at 96 dpi, indexed by the col... constants like the titles below; BuildControls scales
// them to the screen.
constexpr int ColumnWidths[TMacroForm::ColumnCount] = {50, 75, 75, 100, 220, 75, 100, 100, 100, 50};
const char *const ColumnTitles[TMacroForm::ColumnCount] = {
    "Number", "House code", "Unit code",    "Function",       "Extended code",
    "Delay",  "Dim level",  "Dim duration", "Brighten first", "Remove"};
// Item data: the saved level of the dim cell, the brighten-first flag.
constexpr int SavedLevelRole = Qt::UserRole;
// The flag lives in item data and the cell text stays empty, because TCellPainter draws a check
// box there instead of text.
constexpr int FlagRole = Qt::UserRole + 1;

const QString StorePcFunctionsMessage =
    QStringLiteral("The interface does not support some of the functions in this macro.\n"
                   "Automatically removed these functions from the macro.\n"
                   "You'll have to save your file manually if you want to keep these changes.");

// A macro is stored with its action count in one byte.
const QString FullMacroMessage = QStringLiteral("A macro can hold at most %1 actions.").arg(MaxFileListCount);

// Hours without padding, minutes with two digits: 75 becomes "1:15" and 5 becomes "0:05".
QString DelayText(int minutes)
{
    return QString::number(minutes / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Reverses DelayText: "1:15" splits into 1 and 15 and gives 75. Empty text, a missing or second
// colon, letters, negative numbers and minutes above 59 all give 0, so a cell without a delay
// counts as no delay.
int DelayFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return 0;
    bool okHours = false, okMinutes = false;
    const int hours = parts[0].toInt(&okHours), minutes = parts[1].toInt(&okMinutes);
    if (!okHours || !okMinutes || hours < 0 || minutes < 0 || minutes > 59)
        return 0;
    return hours * 60 + minutes;
}

// A range test: it holds as long as the power types stay adjacent in the numbering, with
// UnitTypeShutDown first and UnitTypeHibernate last.
bool IsPowerUnitType(TUnitType type)
{
    return type >= UnitTypeShutDown && type <= UnitTypeHibernate;
}

// Qualifies offers these units even when they lack the On function, provided the computer runs the
// macro.
bool IsComputerUnitType(TUnitType type)
{
    return type == UnitTypeMediaPlayer || IsPowerUnitType(type);
}

// Actions with these codes address no single house, so FillRow shows "All" as their house and
// leaves the unit empty.
bool IsAllHousesCode(TExtendedCode code)
{
    return AllHouseExtendedCodes.Contains(code);
}

// The pruning of the editor marks nothing: the opener compares the macros when the dialog closes.
class TQuietMacroShell final : public IMacroShell
{
public:
    void SetModified() override {}
    // No balloons either: chkStoreInInterfaceClick tells the user about removed actions in one
    // message box.
    bool ShowTrayUpdates() const override { return false; }
    void ShowBalloon(const QString &) override {}
};

// Red is the lowest byte: a setting of 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF. The
// masks drop higher bits.
QColor FixedCellColor()
{
    const int value = ReadSetting(keys::Desktop::Color);
    // Colours are stored as $BBGGRR.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

// Draws the brighten-first glyph (Dim rows only) and the remove icon of the action rows.
class TMacroForm::TCellPainter final : public QStyledItemDelegate
{
public:
    // The table does not own its item delegate, so the form is made its parent and deletes it.
    explicit TCellPainter(TMacroForm &form) : QStyledItemDelegate(&form), m_form(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        // The last, empty row has neither glyph nor icon, and the other columns are plain text;
        // both get the standard drawing.
        if (row >= m_form.ActionRowCount() ||
            (index.column() != colBrightenFirst && index.column() != colRemove)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Drawing the item without its text first keeps the selection highlight and background
        // under the glyph.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QStyle *style = option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        if (index.column() == colBrightenFirst) {
            // Rows with another function keep an empty cell, which matches ToggleBrightenFirst
            // ignoring clicks on them.
            if (m_form.Cell(row, colFunction) != FunctionName(TX10Function::Dim))
                return;
            QStyleOptionButton box;
            const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, option.widget);
            box.rect = QRect(0, 0, side, side);
            box.rect.moveCenter(option.rect.center());
            box.state =
                QStyle::State_Enabled | (m_form.BrightenFirst(row) ? QStyle::State_On : QStyle::State_Off);
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
        } else {
            const QIcon icon = style->standardIcon(QStyle::SP_DialogDiscardButton, nullptr, option.widget);
            // At most 16 pixels, with a pixel left free above and below in low rows: a cell 21
            // high gives 16, one 15 high gives 13.
            const int side = std::min(16, option.rect.height() - 2);
            QRect target(0, 0, side, side);
            target.moveCenter(option.rect.center());
            icon.paint(painter, target);
        }
    }

private:
    TMacroForm &m_form;
};

// Both lists are held by reference and changed in place, so they must outlive the dialog or it
// must be closed with mrAbort. The own house and unit are kept for the actions that
// chkDirectMacroTriggerClick generates.
TMacroForm::TMacroForm(THouse &house, TMacroActionList &onMacro, TMacroActionList &offMacro,
                       THouseCode ownHouse, TUnitCode ownUnit, QWidget *parent)
    : QDialog(parent), m_house(house), m_onMacro(onMacro), m_offMacro(offMacro), m_shown(&onMacro),
      m_ownHouse(ownHouse), m_ownUnit(ownUnit)
{
    setObjectName(QStringLiteral("MacroForm"));
    setWindowTitle(QStringLiteral("Macro"));
    BuildControls();
    FormShow();
}

TMacroForm::~TMacroForm() = default;

// The list is a child of the table's viewport, so a cell's visualRect can serve directly as its
// geometry. The form filters two objects per list: the combo for Escape, and its popup window for
// being hidden.
QComboBox *TMacroForm::MakeList(const char *name)
{
    auto *combo = new QComboBox(MacroStringGrid->viewport());
    combo->setObjectName(QLatin1String(name));
    combo->hide();
    combo->installEventFilter(this);
    // Closing the list without a new choice also leaves the cell; a choice is applied first (the
    // list hides before it reports the choice).
    combo->view()->window()->installEventFilter(this);
    // FillList changes the index too while it refills the list; m_filling keeps that from being
    // taken for a user's choice. The hidden test does the same for a list that is no longer open
    // over a cell.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
        if (!m_filling && !combo->isHidden())
            ComboChanged(combo);
    });
    return combo;
}

void TMacroForm::BuildControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    tsOn = new QWidget;
    tsOn->setObjectName(QStringLiteral("tsOn"));
    tsOff = new QWidget;
    tsOff->setObjectName(QStringLiteral("tsOff"));
    for (QWidget *page : {tsOn, tsOff}) {
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
    }
    PageControl->addTab(tsOn, QStringLiteral("On"));
    PageControl->addTab(tsOff, QStringLiteral("Off"));

    // There is one table for both pages. It starts on the On page and PageControlChange moves it
    // to the page being shown.
    MacroStringGrid = new QTableWidget(0, ColumnCount, tsOn);
    MacroStringGrid->setObjectName(QStringLiteral("MacroStringGrid"));
    tsOn->layout()->addWidget(MacroStringGrid);
    MacroStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MacroStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MacroStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MacroStringGrid->verticalHeader()->hide();
    MacroStringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MacroStringGrid->setItemDelegate(new TCellPainter(*this));
    // Widths and row height grow with the screen resolution, rounded to the nearest pixel: at 144
    // dpi the scale is 1.5, so 50 becomes 75 and 75 becomes 113 (112.5 rounded up).
    const double scale = logicalDpiX() / 96.0;
    QStringList titles;
    for (int c = 0; c < ColumnCount; ++c) {
        titles.append(QLatin1String(ColumnTitles[c]));
        MacroStringGrid->setColumnWidth(c, int(ColumnWidths[c] * scale + 0.5));
    }
    MacroStringGrid->setHorizontalHeaderLabels(titles);
    MacroStringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MacroStringGrid->verticalHeader()->setDefaultSectionSize(int(RowHeight * scale + 0.5));
    MacroStringGrid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; }").arg(FixedCellColor().name()));
    // Mouse events arrive at the viewport and key events at the table itself, so eventFilter has
    // to watch both.
    MacroStringGrid->viewport()->installEventFilter(this);
    MacroStringGrid->installEventFilter(this);

    chkOffIsOn = new QCheckBox(QStringLiteral("Off macro is On Macro"), this);
    chkOffIsOn->setObjectName(QStringLiteral("chkOffIsOn"));
    chkStoreInInterface = new QCheckBox(QStringLiteral("Store in interface"), this);
    chkStoreInInterface->setObjectName(QStringLiteral("chkStoreInInterface"));
    chkStoreInInterface->setToolTip(
        QStringLiteral("Check to store in interface, uncheck to let the PC handle this timer"));
    chkDirectMacroTrigger = new QCheckBox(QStringLiteral("Direct macro trigger"), this);
    chkDirectMacroTrigger->setObjectName(QStringLiteral("chkDirectMacroTrigger"));
    chkDirectMacroTrigger->setToolTip(
        QStringLiteral("Check to directly trigger this macro in the interface"));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    cboHouseCode = MakeList("cboHouseCode");
    cboDeviceCode = MakeList("cboDeviceCode");
    cboFunctionCode = MakeList("cboFunctionCode");
    cboExtendedCode = MakeList("cboExtendedCode");
    cboDimDuration = MakeList("cboDimDuration");
    DelayPicker = new QTimeEdit(MacroStringGrid->viewport());
    DelayPicker->setObjectName(QStringLiteral("DelayPicker"));
    DelayPicker->setDisplayFormat(QStringLiteral("H:mm"));
    DelayPicker->hide();
    DelayPicker->installEventFilter(this);
    tbDim = new QSlider(Qt::Horizontal, MacroStringGrid->viewport());
    tbDim->setObjectName(QStringLiteral("tbDim"));
    tbDim->setRange(0, 100);
    tbDim->hide();
    tbDim->installEventFilter(this);

    auto *boxes = new QHBoxLayout;
    boxes->addWidget(chkOffIsOn);
    boxes->addWidget(chkStoreInInterface);
    boxes->addWidget(chkDirectMacroTrigger);
    boxes->addStretch();
    boxes->addWidget(cmdOK);
    boxes->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(boxes);

    // Connected after everything is built: adding the first tab already emits currentChanged, and
    // PageControlChange needs the table, the check boxes and the editors.
    connect(PageControl, &QTabWidget::currentChanged, this, &TMacroForm::PageControlChange);
    // The check boxes use clicked, which setChecked does not emit. ShowMacro can therefore set
    // them from a macro without starting these handlers, which would store the grid in the middle
    // of a load.
    connect(chkOffIsOn, &QCheckBox::clicked, this, &TMacroForm::chkOffIsOnClick);
    connect(chkStoreInInterface, &QCheckBox::clicked, this, &TMacroForm::chkStoreInInterfaceClick);
    connect(chkDirectMacroTrigger, &QCheckBox::clicked, this, &TMacroForm::chkDirectMacroTriggerClick);
    connect(cmdOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(DelayPicker, &QTimeEdit::timeChanged, this, &TMacroForm::DelayPickerChange);
    // The hidden test ignores a signal that comes after the picker was closed, when m_editorRow no
    // longer names a row.
    connect(DelayPicker, &QTimeEdit::editingFinished, this, [this] {
        if (!DelayPicker->isHidden())
            DelayPickerExit();
    });
    // Ends a mouse drag of the slider. A level changed with the keys is taken when the slider
    // loses the focus, in eventFilter, or by CommitEditor.
    connect(tbDim, &QSlider::sliderReleased, this, [this] {
        if (!tbDim->isHidden())
            tbDimExit();
    });
}

// Called once from the constructor, not by a show event. ShowMacro has to come before
// UpdateTriggerLocks, which reads the check boxes that ShowMacro sets, and AdjustSize measures the
// filled table last.
void TMacroForm::FormShow()
{
    const IHouseController &controller = m_house.Controller();
    const bool documentMode = m_house.DocumentMode();
    MacroStringGrid->setEnabled(documentMode);
    chkOffIsOn->setEnabled(documentMode);
    chkStoreInInterface->setEnabled(controller.HasCapability(TInterfaceCapability::capInterfaceMemory));
    m_shown = &m_onMacro;
    ShowMacro(*m_shown);
    UpdateTriggerLocks();
    AdjustSize();
}

// ---- Showing and storing ---------------------------------------------------------------------

TMacroActionList &TMacroForm::PageMacro(bool offPage) const
{
    // With the box checked the Off page gets the on macro itself, not a copy, so an edit on either
    // page lands in the same list.
    return offPage && !chkOffIsOn->isChecked() ? m_offMacro : m_onMacro;
}

// Index 1 is the Off page because BuildControls adds it second.
bool TMacroForm::OnOffPage() const
{
    return PageControl->currentIndex() == 1;
}

// Loads a macro and makes it the list that the next StoreGrid overwrites, so unsaved grid contents
// must be stored before this call. The argument has to be a list that lives as long as the form
// shows it, since only its address is kept.
void TMacroForm::ShowMacro(TMacroActionList &macro)
{
    HideEditors();
    m_shown = &macro;
    const IHouseController &controller = m_house.Controller();
    m_filling = true;
    MacroStringGrid->clearContents();
    MacroStringGrid->setRowCount(0);
    // One row more than there are actions: a macro of 3 gets rows 0 to 2 for its actions and row 3
    // empty, where a click starts a new action. ActionRowCount counts on that extra row.
    MacroStringGrid->setRowCount(macro.Count() + 1);
    // Read from the on macro whichever page is shown, because StoreGrid keeps the flag there.
    chkOffIsOn->setChecked(m_onMacro.OffIsOn);
    {
        const QSignalBlocker block(chkStoreInInterface);
        chkStoreInInterface->setChecked(controller.HasCapability(TInterfaceCapability::capInterfaceMemory) &&
                                        macro.StoreInInterface);
    }
    chkDirectMacroTrigger->setChecked(controller.HasCapability(TInterfaceCapability::capDirectMacroTrigger) &&
                                      macro.DirectMacroTrigger);
    for (int row = 0; row < macro.Count(); ++row)
        FillRow(row, macro.GetAction(row));
    for (int c = 0; c < ColumnCount; ++c)
        SetCell(macro.Count(), c, QString());
    m_filling = false;
    RenumberRows();
    SelectRow(macro.Count());
    MacroStringGrid->setFocus();
}

// Writes an action as the texts that StoreGrid later reads back, so both must agree on every
// column. An all-houses code shows house "All" and no unit; a whole-house function such as
// AllLightsOff in house C shows "C" and "All"; other actions show their own house and unit.
void TMacroForm::FillRow(int row, const TMacroAction &action)
{
    const TX10Function function = action.Function;
    const bool extended = function == TX10Function::ExtendedCode;
    const bool allHouses = extended && IsAllHousesCode(action.ExtCode);
    const bool wholeHouse = function == TX10Function::AllUnitsOff || function == TX10Function::AllLightsOn ||
                            function == TX10Function::AllLightsOff ||
                            (extended && HouseExtendedCodes.Contains(action.ExtCode));
    SetCell(row, colHouse, allHouses ? AllText : QString(QChar(action.House)));
    SetCell(row, colUnit, allHouses ? QString() : wholeHouse ? AllText : QString::number(action.Unit));
    SetCell(row, colFunction, FunctionName(function));
    SetCell(row, colExtended, extended ? ExtendedCodeName(action.ExtCode) : QString());
    // Capped at 1439 minutes, shown as 23:59, because the cell is later split into hours and
    // minutes for a QTime, which has no hour 24.
    SetCell(row, colDelay, DelayText(std::min(action.DelayMinutes(), 24 * 60 - 1)));
    const bool level = function == TX10Function::Dim || function == TX10Function::Bright ||
                       (extended && (action.ExtCode == TExtendedCode::PresetDimLevel ||
                                     action.ExtCode == TExtendedCode::OpenShutter));
    SetCell(row, colDim, level ? QString::number(action.Dims) : QString());
    // Kept even when the level is not shown, so that UpdateDimCell can bring it up if the user
    // switches the row to a function that takes one.
    MacroStringGrid->item(row, colDim)->setData(SavedLevelRole, int(action.Dims));
    // A duration is shown for a preset level below 100; at 100 the cell stays empty.
    // FillDimDurationCombo follows the same rule.
    SetCell(row, colDimDuration,
            extended && action.ExtCode == TExtendedCode::PresetDimLevel && action.Dims != 100
                ? DimDurationName(action.DimDuration)
                : QString());
    SetCell(row, colBrightenFirst, QString());
    MacroStringGrid->item(row, colBrightenFirst)->setData(FlagRole, action.BrightenFirst);
    SetCell(row, colRemove, QString());
    UpdateRowDevice(row);
}

// Rebuilds m_shown from the rows and then empties the table. Each caller must follow it with
// ShowMacro or close the dialog: a second StoreGrid on the emptied table would find no rows and
// store an empty macro.
void TMacroForm::StoreGrid()
{
    // Brings a value still open in the time picker or slider into its cell before the cells are
    // read.
    CommitEditor();
    TMacroActionList &macro = *m_shown;
    macro.Clear();
    m_onMacro.OffIsOn = chkOffIsOn->isChecked();
    // The dialog has one pair of boxes for both macros, so both lists get the same two flags, not
    // just the one being shown.
    for (TMacroActionList *m : {&m_onMacro, &m_offMacro}) {
        m->StoreInInterface = chkStoreInInterface->isChecked();
        m->DirectMacroTrigger = chkDirectMacroTrigger->isChecked();
    }
    for (int row = 0; row < ActionRowCount(); ++row) {
        // Every list offers only functions; a row without one (none can be chosen for it) is
        // left out rather than sent as "All units off".
        const std::optional<TX10Function> function = TryFunctionFromName(Cell(row, colFunction));
        if (!function)
            continue;
        // Cells that do not apply to the row are empty, and each falls back to a fixed value:
        // PresetDimLevel for the code, 0 for the level, Seconds3_7 for the duration.
        TExtendedCode extCode = TExtendedCode::PresetDimLevel;
        if (*function == TX10Function::ExtendedCode)
            extCode = TryExtendedCodeFromName(Cell(row, colExtended)).value_or(TExtendedCode::PresetDimLevel);
        const int dims = std::clamp(Cell(row, colDim).toInt(), 0, 100);
        const TDimDuration duration =
            TryDimDurationFromName(Cell(row, colDimDuration)).value_or(TDimDuration::Seconds3_7);
        macro.Add(TMacroAction(GetRowHouse(row), GetRowUnit(row), *function, extCode, TDimLevel(dims),
                               duration, BrightenFirst(row),
                               MinutesToTime(DelayFromText(Cell(row, colDelay)))));
    }
    m_filling = true;
    MacroStringGrid->clearContents();
    MacroStringGrid->setRowCount(0);
    m_filling = false;
}

// ---- Cells -------------------------------------------------------------------------------------

int TMacroForm::ActionRowCount() const
{
    // Leaves out the empty last row. The maximum covers the table after StoreGrid, which has no
    // rows at all and would otherwise give -1.
    return std::max(0, MacroStringGrid->rowCount() - 1);
}

QString TMacroForm::Cell(int row, int column) const
{
    const QTableWidgetItem *item = MacroStringGrid->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Creates the item on first use, without the editable flag, since changes go through the overlay
// editors. Setting the text leaves the item's other data alone, which is how the saved level and
// the brighten-first flag survive.
void TMacroForm::SetCell(int row, int column, const QString &text)
{
    QTableWidgetItem *item = MacroStringGrid->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (column == colNumber || column == colDim)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        MacroStringGrid->setItem(row, column, item);
    }
    item->setText(text);
}

bool TMacroForm::BrightenFirst(int row) const
{
    const QTableWidgetItem *item = MacroStringGrid->item(row, colBrightenFirst);
    return item != nullptr && item->data(FlagRole).toBool();
}

// A text that HouseCodeFromText does not accept gives FirstHouseCode, so the result does not tell
// a missing house from the first one. Callers that care compare the cell with AllText or empty
// before they ask.
THouseCode TMacroForm::GetRowHouse(int row) const
{
    return HouseCodeFromText(Cell(row, colHouse)).value_or(FirstHouseCode);
}

// "All", an empty cell and a number out of range give FirstUnitCode, so the cell text has to be
// checked first here as well.
TUnitCode TMacroForm::GetRowUnit(int row) const
{
    bool ok = false;
    const int unit = Cell(row, colUnit).toInt(&ok);
    return ok && IsValidUnitCode(unit) ? TUnitCode(unit) : FirstUnitCode;
}

void TMacroForm::UpdateRowDevice(int row)
{
    // Actions for an inactive device are shown grey: they are left out when the macro runs.
    const QString house = Cell(row, colHouse), unit = Cell(row, colUnit);
    // Stays null for rows that address a whole house or more; these, like rows whose device is not
    // found, are drawn black.
    const TDevice *device = nullptr;
    if (house != AllText && !house.isEmpty() && unit != AllText && !unit.isEmpty())
        device = m_house.FindDevice(GetRowHouse(row), GetRowUnit(row));
    const QBrush brush =
        device != nullptr && !device->Active ? QBrush(QColor(0x80, 0x80, 0x80)) : QBrush(Qt::black);
    for (int c = 0; c < ColumnCount; ++c) {
        if (QTableWidgetItem *item = MacroStringGrid->item(row, c))
            item->setForeground(brush);
    }
}

void TMacroForm::RenumberRows()
{
    const int actions = ActionRowCount();
    for (int row = 0; row < MacroStringGrid->rowCount(); ++row)
        SetCell(row, colNumber, row < actions ? QString::number(row + 1) : QString());
}

// The horizontal scroll bar is off, so the table must be exactly wide enough for its columns. At
// 96 dpi they add up to 945; with 10 grid lines, a frame of 1 on each side and 4 spare the table
// is 961 wide and the pages 971. A visible vertical scroll bar adds its width, so this is called
// again when the number of rows changes.
void TMacroForm::AdjustSize()
{
    int width = 0;
    for (int c = 0; c < ColumnCount; ++c)
        width += MacroStringGrid->columnWidth(c) + (MacroStringGrid->showGrid() ? 1 : 0);
    width += 2 * MacroStringGrid->frameWidth() + 4;
    if (MacroStringGrid->verticalScrollBar()->isVisible())
        width += MacroStringGrid->verticalScrollBar()->sizeHint().width();
    MacroStringGrid->setFixedWidth(width);
    PageControl->setFixedWidth(width + 10);
    adjustSize();
}

void TMacroForm::SelectRow(int row)
{
    MacroStringGrid->setCurrentCell(row, colHouse);
    MacroStringGrid->selectRow(row);
}

// ---- The lists ------------------------------------------------------------------------------

bool TMacroForm::Qualifies(TUnitType type, TFunctionSet functions) const
{
    // Units of the macro type are offered only if the program's shell allows one macro to address
    // another.
    if (type == UnitTypeMacro && !m_house.Shell().AllowMacroAddressesInMacro())
        return false;
    // A media player without On is thus listed while the computer runs the macro and disappears
    // from the lists once "Store in interface" is checked.
    return functions.Contains(TX10Function::On) ||
           (!chkStoreInInterface->isChecked() && IsComputerUnitType(type));
}

// Fills a list and also corrects the row: the cell keeps its text if that is still offered,
// otherwise it takes the first entry, or becomes empty when there is none. With "Dim" in the cell
// and the entries On and Off, the cell changes to "On". The cascade relies on this to keep each
// row consistent.
void TMacroForm::FillList(QComboBox *combo, int row, int column, const QStringList &entries)
{
    m_filling = true;
    combo->clear();
    combo->addItems(entries);
    const QString old = Cell(row, column);
    const QString chosen = entries.contains(old) ? old : entries.value(0);
    combo->setCurrentIndex(int(entries.indexOf(chosen)));
    m_filling = false;
    SetCell(row, column, chosen);
}

void TMacroForm::FillHouseCombo(int row)
{
    // The set drops duplicates and sorts, so a house with several devices appears once and the
    // letters come in order. "All" goes in front and is therefore what a new action starts with.
    std::set<THouseCode> letters;
    for (const TDevice *device : m_house.Devices()) {
        if (Qualifies(device->DeviceType, device->Functions()))
            letters.insert(device->House);
    }
    QStringList entries{AllText};
    for (THouseCode h : letters)
        entries.append(QString(QChar(h)));
    FillList(cboHouseCode, row, colHouse, entries);
}

void TMacroForm::FillUnitCombo(int row)
{
    // Stays empty when the house is "All" or missing, and FillList then clears the unit cell.
    QStringList entries;
    const QString house = Cell(row, colHouse);
    if (house != AllText && !house.isEmpty()) {
        const THouseCode h = GetRowHouse(row);
        const IMacroController &controller = m_house.Controller().Macros();
        entries.append(AllText);
        // The array starts at the first house, so the letter becomes an index by subtracting
        // FirstHouseCode.
        const TUnitSet used = m_house.UsedUnits[std::size_t(h - FirstHouseCode)];
        for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
            if (used.Contains(u) && Qualifies(controller.UnitType(h, u), controller.UnitFunctions(h, u)))
                entries.append(QString::number(u));
        }
    }
    FillList(cboDeviceCode, row, colUnit, entries);
}

// What is offered depends on how wide the row's address is: extended codes for all houses, the
// whole-house functions for a single house, and for one unit what that unit accepts, reduced to
// what the interface and the macro's place of storage permit.
void TMacroForm::FillFunctionCombo(int row)
{
    QStringList entries;
    const QString house = Cell(row, colHouse), unit = Cell(row, colUnit);
    const IHouseController &controller = m_house.Controller();
    if (house == AllText) {
        entries.append(FunctionName(TX10Function::ExtendedCode));
    } else if (unit == AllText) {
        for (TX10Function f : {TX10Function::AllUnitsOff, TX10Function::AllLightsOn,
                               TX10Function::AllLightsOff, TX10Function::ExtendedCode})
            entries.append(FunctionName(f));
    } else if (!unit.isEmpty()) {
        const THouseCode h = GetRowHouse(row);
        const TUnitCode u = GetRowUnit(row);
        const TFunctionSet accepted = controller.UnitFunctions(h, u);
        const bool computerSide = !chkStoreInInterface->isChecked();
        // The first function that passes becomes the choice when the old one is no longer offered,
        // so the order matters. The comparison with Play below also needs Play and the computer's
        // other functions to come last in TX10Function.
        for (TX10Function f :
             {TX10Function::On, TX10Function::Off, TX10Function::Dim, TX10Function::Bright,
              TX10Function::ExtendedCode, TX10Function::StatusRequest, TX10Function::Play, TX10Function::Stop,
              TX10Function::Next, TX10Function::Previous, TX10Function::Execute}) {
            if (!accepted.Contains(f))
                continue;
            if (f == TX10Function::ExtendedCode &&
                !controller.HasCapability(TInterfaceCapability::capExtendedCode))
                continue;
            if (f == TX10Function::StatusRequest &&
                !controller.HasCapability(TInterfaceCapability::capUnitStatusRequest))
                continue;
            // Functions the computer carries out exist only in macros the computer runs.
            if (int(f) >= int(TX10Function::Play) && !computerSide)
                continue;
            entries.append(FunctionName(f));
        }
    }
    FillList(cboFunctionCode, row, colFunction, entries);
}

// Any function other than ExtendedCode leaves the list empty and so clears the cell. Otherwise the
// codes match the address: all houses, a whole house, or what the type of the single unit
// supports.
void TMacroForm::FillExtendedCombo(int row)
{
    QStringList entries;
    if (Cell(row, colFunction) == FunctionName(TX10Function::ExtendedCode)) {
        const QString house = Cell(row, colHouse), unit = Cell(row, colUnit);
        if (house == AllText) {
            for (TExtendedCode code :
                 {TExtendedCode::OpenAllShuttersAllHouseCodes, TExtendedCode::CloseAllShuttersAllHouseCodes})
                entries.append(ExtendedCodeName(code));
        } else if (unit == AllText) {
            for (TExtendedCode code : {TExtendedCode::OpenAllShutters, TExtendedCode::CloseAllShutters,
                                       TExtendedCode::AllUnitsOnExtended, TExtendedCode::AllUnitsOffExtended})
                entries.append(ExtendedCodeName(code));
        } else {
            const TUnitType type = m_house.Controller().Macros().UnitType(GetRowHouse(row), GetRowUnit(row));
            // An invalid type gets an empty set rather than an index outside the table.
            const TExtendedCodeSet codes =
                IsValidUnitType(type) ? UnitTypeTable[type].ExtendedCodes : TExtendedCodeSet{};
            for (TExtendedCode code : {TExtendedCode::PresetDimLevel, TExtendedCode::OpenShutter}) {
                if (codes.Contains(code))
                    entries.append(ExtendedCodeName(code));
            }
        }
    }
    FillList(cboExtendedCode, row, colExtended, entries);
}

// Depends on the level cell, so UpdateDimCell has to run first, as it does in AfterExtendedChange
// and NewAction. A preset level of 100 empties the list and the cell; 99 offers every duration.
void TMacroForm::FillDimDurationCombo(int row)
{
    QStringList entries;
    if (Cell(row, colFunction) == FunctionName(TX10Function::ExtendedCode) &&
        Cell(row, colExtended) == ExtendedCodeName(TExtendedCode::PresetDimLevel) &&
        Cell(row, colDim) != QStringLiteral("100")) {
        for (int d = 0; d < DimDurationCount; ++d)
            entries.append(DimDurationName(TDimDuration(d)));
    }
    FillList(cboDimDuration, row, colDimDuration, entries);
}

// Works from the cell texts, but must stay the same rule as the level test in FillRow; otherwise a
// loaded row and an edited one would differ.
bool TMacroForm::RowTakesLevel(int row) const
{
    const QString function = Cell(row, colFunction);
    if (function == FunctionName(TX10Function::Dim) || function == FunctionName(TX10Function::Bright))
        return true;
    const QString ext = Cell(row, colExtended);
    return function == FunctionName(TX10Function::ExtendedCode) &&
           (ext == ExtendedCodeName(TExtendedCode::PresetDimLevel) ||
            ext == ExtendedCodeName(TExtendedCode::OpenShutter));
}

// With level 40 on a Dim row, changing to On empties the cell and saves 40; changing on to Bright
// shows 40 again. A level that is already shown is left alone, and a new row with nothing saved
// starts at 0.
void TMacroForm::UpdateDimCell(int row)
{
    // A level the row no longer takes is kept aside, so switching back shows it again.
    QTableWidgetItem *item = MacroStringGrid->item(row, colDim);
    const QString text = Cell(row, colDim);
    if (!RowTakesLevel(row)) {
        if (!text.isEmpty() && item != nullptr)
            item->setData(SavedLevelRole, text.toInt());
        SetCell(row, colDim, QString());
    } else if (text.isEmpty()) {
        const QVariant saved = item != nullptr ? item->data(SavedLevelRole) : QVariant();
        SetCell(row, colDim, saved.isValid() ? QString::number(saved.toInt()) : QStringLiteral("0"));
    }
}

// Unlike the level, the flag is not kept aside: a row that leaves Dim loses it and comes back
// unchecked, so StoreGrid cannot store a flag the user does not see. The repaint is needed because
// the glyph depends on the function cell.
void TMacroForm::UpdateBrightenFirstCell(int row)
{
    if (Cell(row, colFunction) != FunctionName(TX10Function::Dim)) {
        if (QTableWidgetItem *item = MacroStringGrid->item(row, colBrightenFirst))
            item->setData(FlagRole, false);
    }
    MacroStringGrid->viewport()->update();
}

void TMacroForm::ToggleBrightenFirst(int row)
{
    if (row >= ActionRowCount() || Cell(row, colFunction) != FunctionName(TX10Function::Dim))
        return;
    QTableWidgetItem *item = MacroStringGrid->item(row, colBrightenFirst);
    item->setData(FlagRole, !item->data(FlagRole).toBool());
    MacroStringGrid->viewport()->update();
}

// ---- The cascade after an edit ----------------------------------------------------------------

void TMacroForm::AfterHouseChange(int row)
{
    // A house change runs through every dependent column. Going from a single house to "All"
    // clears the unit, forces the extended-code function, picks an all-houses shutter code, and
    // takes away the level and the duration. Entering the chain further down leaves the columns
    // before it as they are.
    FillUnitCombo(row);
    AfterUnitChange(row);
}

void TMacroForm::AfterUnitChange(int row)
{
    FillFunctionCombo(row);
    AfterFunctionChange(row);
}

void TMacroForm::AfterFunctionChange(int row)
{
    FillExtendedCombo(row);
    AfterExtendedChange(row);
}

void TMacroForm::AfterExtendedChange(int row)
{
    // The level comes before the duration, which depends on it. The grey colour comes last because
    // it covers the whole row.
    UpdateDimCell(row);
    FillDimDurationCombo(row);
    UpdateBrightenFirstCell(row);
    UpdateRowDevice(row);
}

void TMacroForm::ComboChanged(QComboBox *combo)
{
    // The row and the chosen text are read before HideEditors, which resets m_editorRow to -1. The
    // cell has to be set before the cascade starts, since the later lists are filled from the
    // cells.
    const int row = m_editorRow;
    if (row < 0 || row >= ActionRowCount())
        return;
    const QString text = combo->currentText();
    HideEditors();
    if (combo == cboHouseCode) {
        SetCell(row, colHouse, text);
        AfterHouseChange(row);
    } else if (combo == cboDeviceCode) {
        SetCell(row, colUnit, text);
        AfterUnitChange(row);
    } else if (combo == cboFunctionCode) {
        SetCell(row, colFunction, text);
        AfterFunctionChange(row);
    } else if (combo == cboExtendedCode) {
        SetCell(row, colExtended, text);
        AfterExtendedChange(row);
    } else if (combo == cboDimDuration) {
        SetCell(row, colDimDuration, text);
        UpdateBrightenFirstCell(row);
    }
    MacroStringGrid->setFocus();
}

// Setting the time to 0:00 emits timeChanged and calls this again; the second call finds 0 minutes
// and stops.
void TMacroForm::DelayPickerChange()
{
    const QTime time = DelayPicker->time();
    if (time.hour() * 60 + time.minute() > MaxDelayMinutes)
        DelayPicker->setTime(QTime(0, 0));
}

void TMacroForm::DelayPickerExit()
{
    // Row and time are taken before the picker is hidden, because HideEditors forgets the row.
    const int row = m_editorRow;
    DelayPickerChange();
    const QTime time = DelayPicker->time();
    HideEditors();
    if (row >= 0 && row < ActionRowCount())
        SetCell(row, colDelay, DelayText(time.hour() * 60 + time.minute()));
}

void TMacroForm::tbDimExit()
{
    const int row = m_editorRow;
    const int level = tbDim->value();
    HideEditors();
    if (row < 0 || row >= ActionRowCount())
        return;
    SetCell(row, colDim, QString::number(level));
    // The new level decides whether a duration applies: 100 clears it on a preset row, and a lower
    // level offers the list again.
    FillDimDurationCombo(row);
}

// Closes whatever is open without storing it; CommitEditor is the call that keeps a value. With
// nothing open it merely resets the row. It asks isHidden, not isVisible, so an editor also counts
// as open while the dialog itself is not on screen.
void TMacroForm::HideEditors()
{
    for (QWidget *editor :
         std::initializer_list<QWidget *>{cboHouseCode, cboDeviceCode, cboFunctionCode, cboExtendedCode,
                                          cboDimDuration, DelayPicker, tbDim}) {
        if (!editor->isHidden()) {
            // Closing the popup queues the check in eventFilter, which later finds the combo
            // hidden and does nothing.
            if (auto *combo = qobject_cast<QComboBox *>(editor))
                combo->hidePopup();
            editor->hide();
        }
    }
    m_editorRow = -1;
}

// Called before rows are read, moved or reloaded, since m_editorRow is a plain index and would
// point at another action afterwards.
void TMacroForm::CommitEditor()
{
    if (m_editorRow < 0)
        return;
    if (!DelayPicker->isHidden())
        DelayPickerExit();
    else if (!tbDim->isHidden())
        tbDimExit();
    else
        HideEditors(); // a list applies its choice when it is made
}

void TMacroForm::PlaceEditor(QWidget *editor, int row, int column)
{
    // Set before the editor gets the focus, because eventFilter and the exit methods use this row
    // to decide whether and where to store.
    m_editorRow = row;
    editor->setGeometry(MacroStringGrid->visualRect(MacroStringGrid->model()->index(row, column)));
    editor->show();
    editor->raise();
    editor->setFocus();
}

void TMacroForm::ShowListFor(QComboBox *combo, int row, int column)
{
    PlaceEditor(combo, row, column);
    if (m_dropDown)
        combo->showPopup();
}

// ---- Clicks, keys, rows ------------------------------------------------------------------------

void TMacroForm::NewAction(int row)
{
    // Each list fills the row in turn; a new action thus starts as the first entry of each.
    FillHouseCombo(row);
    FillUnitCombo(row);
    FillFunctionCombo(row);
    FillExtendedCombo(row);
    UpdateDimCell(row);
    FillDimDurationCombo(row);
    SetCell(row, colDelay, DelayText(0));
    SetCell(row, colBrightenFirst, QString());
    SetCell(row, colRemove, QString());
    UpdateRowDevice(row);
    // Until now the filled row was still the last one, which ActionRowCount leaves out. Appending
    // a new empty row is what turns it into an action.
    AddEmptyRow();
    SelectRow(row + 1);
}

void TMacroForm::AddEmptyRow()
{
    const int row = MacroStringGrid->rowCount();
    MacroStringGrid->insertRow(row);
    for (int c = 0; c < ColumnCount; ++c)
        SetCell(row, c, QString());
}

void TMacroForm::MacroStringGridMouseDown(int row, int column)
{
    CommitEditor();
    if (!MacroStringGrid->isEnabled() || row < 0 || column < 0 || row >= MacroStringGrid->rowCount())
        return;
    // A click on the empty row adds an action, except in the number column, which serves as the
    // drag handle. The row index here equals the number of actions, so at MaxFileListCount the
    // message is shown instead.
    if (row == ActionRowCount()) {
        if (column != colNumber && row >= MaxFileListCount)
            CenteredMessageDlg(FullMacroMessage, TMsgDlgType::mtInformation, mbOK);
        else if (column != colNumber)
            NewAction(row);
    } else {
        switch (column) {
        case colHouse:
            // Lists are filled again on each opening: what they offer depends on the row's other
            // cells, and FillList also selects the entry that matches the cell.
            FillHouseCombo(row);
            ShowListFor(cboHouseCode, row, column);
            break;
        case colUnit:
            FillUnitCombo(row);
            ShowListFor(cboDeviceCode, row, column);
            break;
        case colFunction:
            FillFunctionCombo(row);
            ShowListFor(cboFunctionCode, row, column);
            break;
        case colExtended:
            FillExtendedCombo(row);
            ShowListFor(cboExtendedCode, row, column);
            break;
        case colDimDuration:
            FillDimDurationCombo(row);
            ShowListFor(cboDimDuration, row, column);
            break;
        case colDelay: {
            const int minutes = DelayFromText(Cell(row, colDelay));
            // "1:15" comes back as 75 minutes and is split into hour 1 and minute 15.
            DelayPicker->setTime(QTime(minutes / 60, minutes % 60));
            PlaceEditor(DelayPicker, row, column);
            break;
        }
        case colDim:
            // Without a level to set, the click opens no editor and the cell stays empty.
            if (RowTakesLevel(row)) {
                tbDim->setValue(std::clamp(Cell(row, colDim).toInt(), 0, 100));
                PlaceEditor(tbDim, row, column);
            }
            break;
        case colBrightenFirst:
            ToggleBrightenFirst(row);
            break;
        case colRemove:
            DeleteRow(row);
            break;
        default:
            break;
        }
    }
    // A click may have added or removed a row, which shifts the numbers and can bring up or remove
    // the vertical scroll bar.
    RenumberRows();
    AdjustSize();
}

void TMacroForm::MacroStringGridKeyDown(int key)
{
    if (key != Qt::Key_Delete || !MacroStringGrid->isEnabled())
        return;
    CommitEditor();
    const int row = MacroStringGrid->currentRow();
    if (row >= 0 && row < ActionRowCount())
        DeleteRow(row);
}

void TMacroForm::DeleteRow(int row)
{
    // The empty last row cannot be deleted, so there is still a place to start a new action.
    if (row < 0 || row >= ActionRowCount())
        return;
    HideEditors();
    {
        const QSignalBlocker block(MacroStringGrid);
        MacroStringGrid->removeRow(row);
    }
    // Selects the row that moved up. After deleting the last of 3 actions (row 2), 3 rows remain
    // and row 2 is the empty one.
    SelectRow(std::min(row, MacroStringGrid->rowCount() - 1));
    RenumberRows();
    AdjustSize();
}

// Both arguments are row numbers before the move, and the action ends up at row "to". Moving row 0
// of A, B, C to 2 first leaves B, C and then gives B, C, A; moving row 2 to 0 gives C, A, B.
void TMacroForm::MacroStringGridRowMoved(int from, int to)
{
    const int actions = ActionRowCount();
    // The empty row stays last: a move from or onto it is undone.
    if (from == to || from < 0 || to < 0 || from >= actions || to >= actions)
        return;
    CommitEditor();
    QList<QTableWidgetItem *> items;
    // The items themselves are carried over, not their texts, so saved level, flag and colour move
    // along. Taking them out first matters: removeRow deletes the items still in the row.
    for (int c = 0; c < ColumnCount; ++c)
        items.append(MacroStringGrid->takeItem(from, c));
    MacroStringGrid->removeRow(from);
    MacroStringGrid->insertRow(to);
    for (int c = 0; c < ColumnCount; ++c)
        MacroStringGrid->setItem(to, c, items[c]);
    RenumberRows();
    SelectRow(to);
}

// Collects the input that the child widgets would otherwise handle themselves: clicks and row
// drags on the table, Delete, Escape in a list, and a popup or editor being left. Returning true
// keeps the event from the widget.
bool TMacroForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MacroStringGrid->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QModelIndex index = MacroStringGrid->indexAt(mouse->position().toPoint());
            if (!index.isValid()) {
                CommitEditor();
                return false;
            }
            // A drag can start in the number column alone; a press anywhere else clears a leftover
            // start row.
            m_dragFrom = index.column() == colNumber ? index.row() : -1;
            // Taken before the click is handled, since NewAction appends a row and the clicked one
            // would then no longer count as empty.
            const bool emptyRow = index.row() == ActionRowCount();
            MacroStringGridMouseDown(index.row(), index.column());
            // The "Remove" column is never selected (the row it removed is gone), and a new action
            // leaves the new empty row selected.
            return index.column() == colRemove || index.column() == colBrightenFirst ||
                   (emptyRow && index.column() != colNumber);
        }
        // A release outside the rows or on the starting row moves nothing, but still ends the
        // drag.
        if (event->type() == QEvent::MouseButtonRelease && m_dragFrom >= 0) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = MacroStringGrid->indexAt(mouse->position().toPoint());
            const int from = m_dragFrom;
            m_dragFrom = -1;
            if (index.isValid() && index.row() != from)
                MacroStringGridRowMoved(from, index.row());
        }
        return false;
    }
    if (watched == MacroStringGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete) {
            MacroStringGridKeyDown(key->key());
            return true;
        }
        return false;
    }
    // Escape gives up the list and goes no further; passed on, it would reach QDialog and close
    // the whole dialog.
    if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox *>(watched) != nullptr &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        HideEditors();
        MacroStringGrid->setFocus();
        return true;
    }
    if (event->type() == QEvent::Hide) {
        for (QComboBox *combo :
             {cboHouseCode, cboDeviceCode, cboFunctionCode, cboExtendedCode, cboDimDuration}) {
            if (watched != combo->view()->window())
                continue;
            // Delayed until the event loop runs again, because the popup hides before the choice
            // is reported. If a choice was made, ComboChanged has hidden the combo by then and
            // nothing happens here; otherwise the list is still over its cell and is closed now.
            QTimer::singleShot(0, this, [this, combo] {
                if (!combo->isHidden()) {
                    HideEditors();
                    MacroStringGrid->setFocus();
                }
            });
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut && m_editorRow >= 0) {
        // Leaving the time picker or the slider applies it (not while a list's popup has the focus).
        if (watched == DelayPicker && !DelayPicker->isHidden() && !DelayPicker->hasFocus())
            DelayPickerExit();
        else if (watched == tbDim && !tbDim->isHidden() && !tbDim->hasFocus())
            tbDimExit();
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Check boxes and pages ---------------------------------------------------------------------

void TMacroForm::PageControlChange()
{
    tsOn->layout()->removeWidget(MacroStringGrid);
    QWidget *page = OnOffPage() ? tsOff : tsOn;
    MacroStringGrid->setParent(page);
    page->layout()->addWidget(MacroStringGrid);
    // Changing a widget's parent hides it, so it has to be shown again on its new page.
    MacroStringGrid->show();
    // The tab has already changed, but m_shown still names the macro of the page just left, so the
    // rows go back to the right list before the other one is loaded.
    StoreGrid();
    ShowMacro(PageMacro(OnOffPage()));
    AdjustSize();
}

void TMacroForm::chkOffIsOnClick()
{
    // What the grid holds goes into the macro it shows before the page shows the other one.
    const bool offIsOn = chkOffIsOn->isChecked();
    StoreGrid();
    m_onMacro.OffIsOn = offIsOn;
    // Checking the box on the Off page shows the on macro and leaves the off macro's actions where
    // they are; unchecking brings them back.
    ShowMacro(OnOffPage() ? PageMacro(true) : m_onMacro);
}

void TMacroForm::chkStoreInInterfaceClick()
{
    TQuietMacroShell quiet;
    bool removed = false;
    const bool store = chkStoreInInterface->isChecked();
    if (store) {
        // The macro not on screen can be pruned at once. When the Off page is showing the on
        // macro, this is the shown list itself and has to wait, because StoreGrid is about to
        // overwrite it.
        TMacroActionList &other = OnOffPage() ? m_onMacro : m_offMacro;
        if (&other != m_shown)
            removed = other.RemovePCFunctions(quiet);
    }
    StoreGrid();
    // Pruned after StoreGrid, so that the latest edits are covered and not written over the
    // result. The call stands before "|| removed" because the other order would skip it once the
    // first list had lost something.
    if (store)
        removed = m_shown->RemovePCFunctions(quiet) || removed;
    ShowMacro(*m_shown);
    if (removed)
        CenteredMessageDlg(StorePcFunctionsMessage, TMsgDlgType::mtInformation, mbOK);
    UpdateTriggerLocks();
}

// Discards both macros, whichever way the box goes. Checking it gives each list one generated
// action, On or Off for the device's own address; unchecking leaves both empty.
void TMacroForm::chkDirectMacroTriggerClick()
{
    const bool direct = chkDirectMacroTrigger->isChecked();
    // An open value is dropped, not committed, since the row it belongs to is about to disappear.
    // For the same reason there is no StoreGrid here, and the flags are set on the lists directly
    // below.
    HideEditors();
    m_onMacro.Clear();
    m_offMacro.Clear();
    if (direct) {
        m_onMacro.Add(TMacroAction(m_ownHouse, m_ownUnit, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                   TDimDuration::Seconds3_7, false, 0));
        m_offMacro.Add(TMacroAction(m_ownHouse, m_ownUnit, TX10Function::Off, TExtendedCode::PresetDimLevel,
                                    0, TDimDuration::Seconds3_7, false, 0));
    }
    for (TMacroActionList *m : {&m_onMacro, &m_offMacro}) {
        m->DirectMacroTrigger = direct;
        if (direct)
            m->OffIsOn = false;
    }
    // Must precede ShowMacro, because PageMacro asks this box which list belongs to the Off page.
    if (direct)
        chkOffIsOn->setChecked(false);
    ShowMacro(PageMacro(OnOffPage()));
    UpdateTriggerLocks();
}

void TMacroForm::UpdateTriggerLocks()
{
    const IHouseController &controller = m_house.Controller();
    // Storing in the interface rules out choosing the direct trigger. The direct trigger in turn
    // locks the tabs and the "Off macro is On Macro" box, so it has to be unchecked before either
    // can be used. Call this after each change to one of these boxes.
    chkDirectMacroTrigger->setEnabled(controller.HasCapability(TInterfaceCapability::capDirectMacroTrigger) &&
                                      !chkStoreInInterface->isChecked());
    const bool direct = chkDirectMacroTrigger->isChecked();
    PageControl->tabBar()->setEnabled(!direct);
    chkOffIsOn->setEnabled(!direct && m_house.DocumentMode());
}

// ---- Closing -------------------------------------------------------------------------------------

void TMacroForm::done(int result)
{
    // Closing can be requested again while it is under way, for example by the device being
    // destroyed. A second pass would run StoreGrid on the emptied table.
    if (m_closing)
        return;
    m_closing = true;
    // mrAbort means the device is being destroyed and its lists can no longer be written to.
    // Cancel does store the rows: undoing them is left to the caller, which holds copies made
    // before the edit.
    if (result != mrAbort)
        StoreGrid();
    else
        HideEditors();
    QDialog::done(result);
    m_closing = false;
}

// Routes QDialog's own way out, such as Escape, through the same result as the Cancel button, so
// the caller sees a single code for it.
void TMacroForm::reject()
{
    done(mrCancel);
}

void EditDeviceMacros(TDevice &device, QWidget *parent)
{
    if (!device.CanEditMacros())
        return;
    // Copied before the form exists, because the form changes the device's own lists while it is
    // open, even if the user cancels in the end.
    std::unique_ptr<TMacroActionList> onCopy = device.OnMacro->Clone();
    std::unique_ptr<TMacroActionList> offCopy = device.OffMacro->Clone();
    // The dialog runs its own event loop, in which the device may be deleted; the guarded pointer
    // becomes null then.
    const QPointer<TDevice> alive(&device);
    TMacroForm form(device.GetHouseModel(), *device.OnMacro, *device.OffMacro, device.House, device.Unit,
                    parent);
    form.setWindowTitle(form.windowTitle() + QStringLiteral(" - ") + device.Caption());
    // Closes the dialog as soon as the device goes away. The form is the connection's context, so
    // the link ends with it and the lambda cannot run on a dead form.
    QObject::connect(&device, &QObject::destroyed, &form, [&form] { form.done(mrAbort); });
    const int result = form.exec();
    // Without its device there is nothing to finish, and the reference must not be touched; the
    // copies are freed by their owners.
    if (alive.isNull() || result == mrAbort)
        return;
    // The device receives the state before the edit and whether OK was pressed; its lists already
    // hold the edited rows at this point.
    device.EndMacroEdit(std::move(onCopy), std::move(offCopy), result == mrOk);
}

} // namespace lumidor

#include "moc_macro_form.cpp"
