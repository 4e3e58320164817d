#pragma once

// The macro editor: a device's On macro and Off macro as a grid, one row per action, each cell
// edited by a list, a time picker or a slider laid over it. The dialog writes straight into the
// two macros it is given; its opener keeps copies to put back on Cancel (EditDeviceMacros).
//
// Below the action rows the grid always holds one empty row: clicking it adds an action.
// Main thread only.

#include "comm/unit_types.h"
#include "comm/x10.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QTimeEdit;

namespace lumidor {

class TDevice;
class THouse;
class TMacroAction;
class TMacroActionList;

class TMacroForm final : public QDialog
{
    Q_OBJECT

public:
    enum Column
    {
        colNumber,
        colHouse,
        colUnit,
        colFunction,
        colExtended,
        colDelay,
        colDim,
        colDimDuration,
        colBrightenFirst,
        colRemove,
        ColumnCount,
    };

    // Edits `onMacro` and `offMacro` of the device at `ownHouse`/`ownUnit` ("Direct macro
    // trigger" makes them switch that address). The house gives the devices and the controller.
    TMacroForm(THouse &house, TMacroActionList &onMacro, TMacroActionList &offMacro, THouseCode ownHouse,
               TUnitCode ownUnit, QWidget *parent = nullptr);
    ~TMacroForm() override;

    // Tests keep the lists closed (an open popup list would wait for the user).
    void SetDropDownLists(bool dropDown) { m_dropDown = dropDown; }

    // The grid and the check boxes from a macro, and back.
    void ShowMacro(TMacroActionList &macro);
    void StoreGrid();

    // The row operations.
    void FillHouseCombo(int row);
    void FillUnitCombo(int row);
    void FillFunctionCombo(int row);
    void FillExtendedCombo(int row);
    void FillDimDurationCombo(int row);
    void UpdateDimCell(int row);
    THouseCode GetRowHouse(int row) const;
    TUnitCode GetRowUnit(int row) const;
    void DeleteRow(int row);
    void RenumberRows();
    void AdjustSize();
    void PlaceEditor(QWidget *editor, int row, int column);
    void ToggleBrightenFirst(int row);

    // What a left click on a cell, a key in the grid and a dragged row do.
    void MacroStringGridMouseDown(int row, int column);
    void MacroStringGridKeyDown(int key);
    void MacroStringGridRowMoved(int from, int to);
    // Leaving the open in-place editor applies it (a click elsewhere, a page change, closing).
    void CommitEditor();

    // The action rows (the grid holds one more, the empty row).
    int ActionRowCount() const;
    QString Cell(int row, int column) const;
    bool BrightenFirst(int row) const;
    // The macro the grid shows now.
    TMacroActionList &ShownMacro() const { return *m_shown; }

    void done(int result) override;
    void reject() override;

    QTabWidget *PageControl = nullptr;
    QWidget *tsOn = nullptr;
    QWidget *tsOff = nullptr;
    QTableWidget *MacroStringGrid = nullptr;
    QCheckBox *chkOffIsOn = nullptr;
    QCheckBox *chkStoreInInterface = nullptr;
    QCheckBox *chkDirectMacroTrigger = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QComboBox *cboHouseCode = nullptr;
    QComboBox *cboDeviceCode = nullptr;
    QComboBox *cboFunctionCode = nullptr;
    QComboBox *cboExtendedCode = nullptr;
    QComboBox *cboDimDuration = nullptr;
    QTimeEdit *DelayPicker = nullptr;
    QSlider *tbDim = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TCellPainter;

    void BuildControls();
    QComboBox *MakeList(const char *name);
    void FormShow();
    void PageControlChange();
    void chkOffIsOnClick();
    void chkStoreInInterfaceClick();
    void chkDirectMacroTriggerClick();
    void ComboChanged(QComboBox *combo);
    void DelayPickerChange();
    void DelayPickerExit();
    void tbDimExit();
    void HideEditors();
    void ShowListFor(QComboBox *combo, int row, int column);
    void FillList(QComboBox *combo, int row, int column, const QStringList &entries);
    void SetCell(int row, int column, const QString &text);
    void FillRow(int row, const TMacroAction &action);
    void AddEmptyRow();
    void NewAction(int row);
    void UpdateBrightenFirstCell(int row);
    void UpdateRowDevice(int row);
    void AfterHouseChange(int row);
    void AfterUnitChange(int row);
    void AfterFunctionChange(int row);
    void AfterExtendedChange(int row);
    bool RowTakesLevel(int row) const;
    bool Qualifies(TUnitType type, TFunctionSet functions) const;
    TMacroActionList &PageMacro(bool offPage) const;
    bool OnOffPage() const;
    void SelectRow(int row);
    void UpdateTriggerLocks();

    THouse &m_house;
    TMacroActionList &m_onMacro;
    TMacroActionList &m_offMacro;
    TMacroActionList *m_shown;
    THouseCode m_ownHouse;
    TUnitCode m_ownUnit;
    bool m_dropDown = true;
    bool m_filling = false;
    bool m_closing = false;
    int m_editorRow = -1;
    int m_dragFrom = -1;
};

// The macro button of a device: shows "No devices available to use in macro." when the house
// has nothing a macro could switch; otherwise opens the editor modally over `parent` on copies
// kept aside, marks the document changed on OK when a macro changed, and puts the copies back
// on Cancel.
void EditDeviceMacros(TDevice &device, QWidget *parent = nullptr);

} // namespace lumidor
