#pragma once

// The "Timer overview" window: every timer of every device of the house in one table, one row
// per timer, filtered by room and device, sorted by any column (a click on a header makes it
// the primary key, a second click reverses it), printed scaled to the page width, and a
// double-click opens the timer editor on the clicked timer. It keeps its bounds in the section
// "TimerOverview".
//
// Main thread only.

#include "comm/datetime.h"
#include "house/ui/timer_form.h"

#include <QDialog>
#include <QPointer>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QPushButton;
class QTableWidget;

namespace lumidor {

class TDevice;
class THouse;
class TSingleTimer;
class TX10Timer;

class TTimerOverviewForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 13;
    // Columns whose meaning the code needs.
    enum TColumn
    {
        ColRoom = 0,
        ColDevice = 1,
        ColFromDate = 2,
        ColToDate = 3,
        ColOn = 4,
        ColOff = 5,
        ColDays = 6,
        ColConstraintOn = 7,
        ColConstraintOff = 8,
        ColSpecialOn = 9,
        ColSpecialOff = 10,
        ColStoreOn = 11,
        ColStoreOff = 12,
    };

    // How the window opens the editor on a device's timer (1-based) at a page.
    using TEditorOpener = std::function<void(TDevice &device, int timer, int page)>;

    // Fills and sorts the table, reads its bounds.
    TTimerOverviewForm(THouse &house, TEditorOpener opener, QWidget *parent = nullptr);
    // Writes the bounds.
    ~TTimerOverviewForm() override;

    // The main window's action: brings an open overview forward (hides and shows it), or opens
    // one modally over the main window, with the timer editor of `context`, and frees it when it
    // closes.
    static void Execute(THouse &house, const TTimerEditorContext &context, QWidget *parent = nullptr);
    // The open window, or nullptr.
    static TTimerOverviewForm *Instance();

    // "None", "Weekend", "Weekdays", "All week", or the set days' names joined by ", ".
    static QString DaysText(std::uint8_t days);
    // An edge as the "On" and "Off" columns show it, and the key they sort by: a fixed time
    // sorts by its time; dusk and dawn by 500 ms moved by the delay's minutes (as milliseconds),
    // so sun edges come before every fixed time; None is empty with key 0.
    static QString EdgeText(const TSingleTimer &edge);
    static TDateTime EdgeSortKey(const TSingleTimer &edge);

    // Rebuilds the rows from the house by the two filters (the sort order is not applied).
    void FillTimerOverview();
    // Orders the rows by the sort keys (the primary last applied, each pass stable).
    void SortGridByCols();
    // A click on a column's header.
    void HeaderClicked(int column);
    // A double-click on a data row (0-based, below the header): opens the editor, then fills and
    // sorts again.
    void RowDoubleClicked(int row, int column);
    // The filter lists are refilled as they drop down; a choice refills the table.
    void cboRoomDropDown();
    void cboRoomChange(int index);
    void cboDeviceDropDown();
    void cboDeviceChange(int index);
    // Prints the table on `printer` (the print dialog's choice); returns the number of pages.
    int PrintGrid(QPrinter &printer);

    QTableWidget *Grid() const { return m_grid; }
    QComboBox *RoomFilter() const { return m_cboRoom; }
    QComboBox *DeviceFilter() const { return m_cboDevice; }
    QAction *PrintAction() const { return m_printAction; }
    // The texts of one data row, or of the header (-1) with its sort mark.
    QStringList RowTexts(int row) const;
    int RowCount() const { return int(m_rows.size()); }
    // The sort keys, primary first, and each column's direction (true: ascending).
    std::array<int, ColumnCount> SortOrder() const { return m_order; }
    bool Ascending(int column) const { return m_ascending[std::size_t(column)]; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A row keeps copies of what it shows and sorts by, never a timer: the house may free its
    // devices and timers while the window is open (a network client receiving its document).
    struct TRow
    {
        QPointer<TDevice> Device;
        int Index = 0;   // 1-based in the device's list
        int FromDay = 0; // day of the year of the timer's dates
        int ToDay = 0;
        bool Active = true;
        TDateTime OnKey = 0;
        TDateTime OffKey = 0;
        std::array<QString, ColumnCount> Texts;
    };

    void BuildControls();
    // The house changed (rooms or devices came or went): the rows are rebuilt once the change
    // is over; filters that name what has gone fall back to everything.
    void ScheduleRebuild();
    void RebuildAfterHouseChange();
    void WatchRooms();
    void SetHeaders();
    void ShowRows();
    int CompareRows(const TRow &a, const TRow &b, int column) const;
    QString HeaderText(int column) const;
    void PrintRow(QPainter &painter, int row, int y, int rowHeight) const;
    void PrintDlgAccept();
    void ReadBounds();
    void WriteBounds();

    THouse &m_house;
    TEditorOpener m_opener;
    std::vector<TRow> m_rows;
    bool m_rebuildScheduled = false;
    std::array<int, ColumnCount> m_order{};
    std::array<bool, ColumnCount> m_ascending{};
    QColor m_fixedColor;
    QPrinter m_printer;

    QTableWidget *m_grid = nullptr;
    QComboBox *m_cboRoom = nullptr;
    QComboBox *m_cboDevice = nullptr;
    QPushButton *m_ok = nullptr;
    QAction *m_printAction = nullptr;
    QAction *m_exitAction = nullptr;
};

} // namespace lumidor
