#pragma once

// The programming dialog: walks the user through the set-up procedure of the device's module type
// (house/module_programming.h), shows its progress and, on success, gives the device its new
// address and optional functions. Main thread only.

#include "house/module_programming.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace lumidor {

class TDevice;

class TProgramDeviceForm final : public QDialog, public IProgrammingPrompts
{
    Q_OBJECT

public:
    // `controller` must outlive the dialog. The device's destruction closes the dialog with the
    // result Abort.
    TProgramDeviceForm(TDevice &device, IProgrammingController &controller, QWidget *parent = nullptr);
    ~TProgramDeviceForm() override;

    TDevice *Device() const { return m_device.data(); }
    // Tests make the module's pauses short.
    void SetTimings(const TProgrammingTimings &timings) { m_timings = timings; }

    QComboBox *cboHouseCode = nullptr;
    QComboBox *cboDeviceCode = nullptr;
    QCheckBox *chkProgramAddress = nullptr;
    QCheckBox *chkProgramAllLightsOn = nullptr;
    QCheckBox *chkProgramAllLightsOff = nullptr;
    QCheckBox *chkProgramAllUnitsOff = nullptr;
    QRadioButton *rbOneWaySwitch = nullptr;
    QRadioButton *rbTwoWaySwitch = nullptr;
    QPlainTextEdit *memProgramProgress = nullptr;
    QPushButton *cmdProgram = nullptr;
    QPushButton *cmdCancel = nullptr;

    // The handlers, public so that tests drive them as a click would.
    void cmdProgramClick();
    void chkProgramAddressClick();
    void FeatureClick();
    void cboHouseCodeChange();

    // ---- IProgrammingPrompts ------------------------------------------------------------------
    void Progress(const QString &line) override;
    bool AskYesNo(const QString &instruction, const QString &question) override;
    bool Confirm(const QString &instruction, const QString &question) override;
    void Wait(std::chrono::milliseconds time) override;
    void Pause(std::chrono::milliseconds time) override;

private:
    // A house-wide function the module can learn, and its box.
    struct TFeatureBox
    {
        QCheckBox *Box;
        TX10Function Function;
    };
    std::array<TFeatureBox, 3> FeatureBoxes() const;
    void BuildControls();
    void FormShow();
    void UpdateProgramButton();
    void FillHouseCombo(THouseCode selected);
    void FillUnitCombo(TUnitCode selected);
    void ShowOwnAddress();
    THouseCode SelectedHouse() const;
    TUnitCode SelectedUnit() const;
    bool RunProcedure();
    TProgrammingChoices Choices() const;

    QPointer<TDevice> m_device;
    IProgrammingController &m_controller;
    TProgrammingTimings m_timings;
    QLabel *m_picture = nullptr;
    bool m_filling = false;
    bool m_finished = false;
};

// The "Program" item of the device popup: the fixed instructions for a module set by its dials,
// the programming dialog (modal over `parent`) for a module programmed by commands; nothing for
// other types.
void ProgramDevice(TDevice &device, IProgrammingController &controller, QWidget *parent = nullptr);

} // namespace lumidor
