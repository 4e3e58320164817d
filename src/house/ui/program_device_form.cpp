/*
 * Lets the user write an address, group-command features and a switch type into a module, in a
 * modal dialog built from the module type's programming method. ProgramDevice picks the path by
 * method and opens the dialog. The controls are then set from the type information and the
 * device's stored functions. A click on the Program button gathers the choices and hands them to
 * ProgramModule together with the dialog itself, which serves as its progress log, question box
 * and clock. Event handling can run during that call, so the device is held through a pointer that
 * turns null when it is destroyed, and the handlers check it first.
 */
#include "house/ui/program_device_form.h"

#include "comm/tray_updates.h"
#include "comm/unit_types.h"
#include "house/device.h"
#include "house/house.h"
#include "house/ui/device_pictures.h"
#include "platform/ui/message_dlg.h"
#include "platform/ui/window_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

namespace lumidor {

namespace {

// An empty instruction gives the question alone, so the box does not start with a blank line.
QString BoxText(const QString &instruction, const QString &question)
{
    return instruction.isEmpty() ? question : instruction + QLatin1Char('\n') + question;
}

} // namespace

// BuildControls must run before FormShow, which sets state on the widgets made there.
TProgramDeviceForm::TProgramDeviceForm(TDevice &device, IProgrammingController &controller, QWidget *parent)
    : QDialog(parent), m_device(&device), m_controller(controller)
{
    setObjectName(QStringLiteral("ProgramDeviceForm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    BuildControls();
    // A destroyed device ends the dialog with mrAbort. The signal comes from the QObject
    // destructor, when the TDevice part is already gone, so the handler must not read the device.
    connect(&device, &QObject::destroyed, this, [this] { done(mrAbort); });
    FormShow();
}

TProgramDeviceForm::~TProgramDeviceForm() = default;

void TProgramDeviceForm::BuildControls()
{
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("imgDevice"));
    m_picture->setFixedSize(200, 200);

    cboHouseCode = new QComboBox(this);
    cboHouseCode->setObjectName(QStringLiteral("cboHouseCode"));
    cboHouseCode->setToolTip(QStringLiteral("House code"));
    cboDeviceCode = new QComboBox(this);
    cboDeviceCode->setObjectName(QStringLiteral("cboDeviceCode"));
    cboDeviceCode->setToolTip(QStringLiteral("Device code"));
    chkProgramAddress = new QCheckBox(QStringLiteral("Program address"), this);
    chkProgramAddress->setObjectName(QStringLiteral("chkProgramAddress"));
    chkProgramAllLightsOn = new QCheckBox(QStringLiteral("Enable All lights on"), this);
    chkProgramAllLightsOn->setObjectName(QStringLiteral("chkProgramAllLightsOn"));
    chkProgramAllLightsOff = new QCheckBox(QStringLiteral("Enable All lights off"), this);
    chkProgramAllLightsOff->setObjectName(QStringLiteral("chkProgramAllLightsOff"));
    chkProgramAllUnitsOff = new QCheckBox(QStringLiteral("Enable All units off"), this);
    chkProgramAllUnitsOff->setObjectName(QStringLiteral("chkProgramAllUnitsOff"));
    rbOneWaySwitch = new QRadioButton(QStringLiteral("1-way switch"), this);
    rbOneWaySwitch->setObjectName(QStringLiteral("rbOneWaySwitch"));
    // One-way is the preset, so Choices reports OneWaySwitch as true for methods where both radio
    // buttons stay disabled.
    rbOneWaySwitch->setChecked(true);
    rbTwoWaySwitch = new QRadioButton(QStringLiteral("2-way switch"), this);
    rbTwoWaySwitch->setObjectName(QStringLiteral("rbTwoWaySwitch"));
    memProgramProgress = new QPlainTextEdit(this);
    memProgramProgress->setObjectName(QStringLiteral("memProgramProgress"));
    memProgramProgress->setReadOnly(true);
    memProgramProgress->setTextInteractionFlags(Qt::NoTextInteraction);
    memProgramProgress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cmdProgram = new QPushButton(QStringLiteral("Program"), this);
    cmdProgram->setObjectName(QStringLiteral("cmdProgram"));
    cmdProgram->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    // Everything starts disabled; FormShow then enables what the module type can take.
    for (QWidget *w : std::initializer_list<QWidget *>{cboHouseCode, cboDeviceCode, chkProgramAddress,
                                                       chkProgramAllLightsOn, chkProgramAllLightsOff,
                                                       chkProgramAllUnitsOff, rbOneWaySwitch, rbTwoWaySwitch})
        w->setEnabled(false);

    auto *address = new QHBoxLayout;
    address->addWidget(cboHouseCode);
    address->addWidget(cboDeviceCode);
    address->addStretch();
    auto *options = new QVBoxLayout;
    options->addLayout(address);
    options->addWidget(chkProgramAddress);
    options->addWidget(chkProgramAllLightsOn);
    options->addWidget(chkProgramAllLightsOff);
    options->addWidget(chkProgramAllUnitsOff);
    options->addWidget(rbOneWaySwitch);
    options->addWidget(rbTwoWaySwitch);
    options->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(m_picture);
    top->addLayout(options);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdProgram);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(memProgramProgress);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdProgram, &QPushButton::clicked, this, &TProgramDeviceForm::cmdProgramClick);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // The clicked signal fires for user clicks but not for setChecked, so FormShow can preset the
    // boxes without running these handlers.
    connect(chkProgramAddress, &QCheckBox::clicked, this, &TProgramDeviceForm::chkProgramAddressClick);
    for (QCheckBox *box : {chkProgramAllLightsOn, chkProgramAllLightsOff, chkProgramAllUnitsOff})
        connect(box, &QCheckBox::clicked, this, &TProgramDeviceForm::FeatureClick);
    // Clearing and refilling the list also changes its index. m_filling keeps those changes from
    // being taken for a choice by the user.
    connect(cboHouseCode, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            cboHouseCodeChange();
    });
}

void TProgramDeviceForm::FormShow()
{
    TDevice &device = *m_device;
    const TUnitTypeInfo &info = device.TypeInfo();
    setWindowTitle(QStringLiteral("Program - ") + UnitTypeName(device.DeviceType));
    m_picture->setPixmap(DefaultDevicePicture(device.DeviceType, 200));
    const int method = info.ProgrammingMethod;
    // Methods 4 and 5 tick the box but leave it disabled, so the user cannot clear it. Methods 1
    // to 3 leave the choice open, and with other methods it stays clear and disabled.
    if (method == 4 || method == 5) {
        // These procedures always give the module its address.
        chkProgramAddress->setChecked(true);
    } else if (method >= 1 && method <= 3) {
        chkProgramAddress->setEnabled(true);
    }
    // Has to follow the lines above, because the address lists are enabled from the state of the
    // check box.
    ShowOwnAddress();
    const auto features = FeatureBoxes();
    for (const auto &feature : features) {
        const bool selectable = info.SelectableFunctions.Contains(feature.Function);
        feature.Box->setEnabled(selectable);
        // A function the type cannot select shows as clear, even when the device's stored set
        // contains it.
        feature.Box->setChecked(selectable && device.OptionalFunctions.Contains(feature.Function));
    }
    // Just method 2 offers the switch type.
    rbOneWaySwitch->setEnabled(method == 2);
    rbTwoWaySwitch->setEnabled(method == 2);
    UpdateProgramButton();
}

std::array<TProgramDeviceForm::TFeatureBox, 3> TProgramDeviceForm::FeatureBoxes() const
{
    return {{{chkProgramAllLightsOn, TX10Function::AllLightsOn},
             {chkProgramAllLightsOff, TX10Function::AllLightsOff},
             {chkProgramAllUnitsOff, TX10Function::AllUnitsOff}}};
}

// Puts the lists back to the device's present address, dropping another one picked before. The
// house goes first, because FillUnitCombo reads the selected house to find the free units.
void TProgramDeviceForm::ShowOwnAddress()
{
    FillHouseCombo(m_device->House);
    FillUnitCombo(m_device->Unit);
    cboHouseCode->setEnabled(chkProgramAddress->isChecked());
    cboDeviceCode->setEnabled(chkProgramAddress->isChecked());
}

// The button needs something to program: an address, a switch type, or a feature that differs from
// the stored set. With the address box clear and no switch choice, clearing a stored feature
// enables the button and ticking it again disables it. Once finished, the button serves to close
// the dialog and is left alone.
void TProgramDeviceForm::UpdateProgramButton()
{
    if (m_device == nullptr || m_finished)
        return;
    bool enabled = chkProgramAddress->isChecked() || rbOneWaySwitch->isEnabled();
    const auto features = FeatureBoxes();
    for (const auto &feature : features) {
        if (feature.Box->isEnabled() &&
            feature.Box->isChecked() != m_device->OptionalFunctions.Contains(feature.Function))
            enabled = true;
    }
    cmdProgram->setEnabled(enabled);
}

void TProgramDeviceForm::FillHouseCombo(THouseCode selected)
{
    m_filling = true;
    cboHouseCode->clear();
    const THouse &house = m_device->GetHouseModel();
    for (THouseCode h = FirstHouseCode; h <= LastHouseCode; ++h) {
        // A house with no free unit is left out unless it is the selected one, which must be in
        // the list for setCurrentText to find it.
        if (h == selected || house.UsedUnits[std::size_t(h - FirstHouseCode)] != AllUnits)
            cboHouseCode->addItem(QString(QChar(h)));
    }
    cboHouseCode->setCurrentText(QString(QChar(selected)));
    m_filling = false;
}

void TProgramDeviceForm::FillUnitCombo(TUnitCode selected)
{
    m_filling = true;
    cboDeviceCode->clear();
    const THouse &house = m_device->GetHouseModel();
    const THouseCode h = SelectedHouse();
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
        // The device's own address counts as used, by the device itself, yet must stay on offer.
        const bool own = h == m_device->House && u == m_device->Unit;
        if (own || u == selected || !house.IsUsed(h, u))
            cboDeviceCode->addItem(QString::number(u));
    }
    cboDeviceCode->setCurrentText(QString::number(selected));
    m_filling = false;
}

// An empty list falls back to the device's own house.
THouseCode TProgramDeviceForm::SelectedHouse() const
{
    const QString text = cboHouseCode->currentText();
    return text.isEmpty() ? m_device->House : char(text.at(0).toLatin1());
}

// Text that is no number, or is outside the valid unit range, falls back to the device's own unit.
TUnitCode TProgramDeviceForm::SelectedUnit() const
{
    bool ok = false;
    const int unit = cboDeviceCode->currentText().toInt(&ok);
    return ok && IsValidUnitCode(unit) ? TUnitCode(unit) : m_device->Unit;
}

// Runs for ticking and clearing alike, so clearing the box also discards a picked address.
void TProgramDeviceForm::chkProgramAddressClick()
{
    if (m_device == nullptr)
        return;
    ShowOwnAddress();
    UpdateProgramButton();
}

void TProgramDeviceForm::FeatureClick()
{
    UpdateProgramButton();
}

// Keeps the unit number when it is free in the new house, otherwise takes the lowest free one.
// With unit 3 chosen and units 1 and 3 taken there, the result is 2. If no unit is free, the
// number stays as it was.
void TProgramDeviceForm::cboHouseCodeChange()
{
    if (m_device == nullptr)
        return;
    const THouseCode h = SelectedHouse();
    const THouse &house = m_device->GetHouseModel();
    // Read before FillUnitCombo clears the list, or the user's unit would be lost.
    TUnitCode unit = SelectedUnit();
    const auto taken = [&](TUnitCode u) {
        const TDevice *there = house.FindDevice(h, u);
        // The device being programmed does not block its own address.
        return there != nullptr && there != m_device.data();
    };
    if (taken(unit)) {
        for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
            if (!taken(u)) {
                unit = u;
                break;
            }
        }
    }
    FillUnitCombo(unit);
}

// With the address box clear, the lists have been reset by ShowOwnAddress, so NewHouse and NewUnit
// hold the device's present address.
TProgrammingChoices TProgramDeviceForm::Choices() const
{
    TProgrammingChoices choices;
    choices.ProgramAddress = chkProgramAddress->isChecked();
    choices.AllLightsOnSelectable = chkProgramAllLightsOn->isEnabled();
    choices.AllLightsOn = chkProgramAllLightsOn->isChecked();
    choices.AllLightsOff = chkProgramAllLightsOff->isChecked();
    choices.AllUnitsOff = chkProgramAllUnitsOff->isChecked();
    choices.OneWaySwitch = rbOneWaySwitch->isChecked();
    choices.NewHouse = SelectedHouse();
    choices.NewUnit = SelectedUnit();
    return choices;
}

// ProgramModule gets this dialog as its user interface and works on a snapshot of the choices
// taken at the call.
bool TProgramDeviceForm::RunProcedure()
{
    TDevice &device = *m_device;
    const QString source = device.GetHouseModel().Shell().LocalIPAddress();
    return ProgramModule(device, Choices(), m_controller, *this, source, m_timings);
}

// The same button has two roles: it runs the procedure, and after a success the next click closes
// with mrOk. A failure leaves the dialog open for another try.
void TProgramDeviceForm::cmdProgramClick()
{
    if (m_device == nullptr)
        return;
    if (m_finished) {
        done(mrOk);
        return;
    }
    // The commands sent while programming show no tray balloons; the user's "Show tray updates"
    // stays as it is.
    const TTrayUpdatesHold trayOff;
    // Events are handled while the procedure waits, so an enabled button could start a second run
    // inside the first.
    cmdProgram->setEnabled(false);
    cmdCancel->setEnabled(false);
    const bool ok = RunProcedure();
    // The pointer must be tested again here, as the device may have been destroyed during the
    // procedure.
    if (m_device == nullptr)
        return; // closed with Abort meanwhile
    cmdProgram->setEnabled(true);
    if (ok) {
        // From here on the choices are frozen and the Cancel button stays disabled, since the
        // module has already been programmed.
        m_finished = true;
        for (QWidget *w : std::initializer_list<QWidget *>{cboHouseCode, cboDeviceCode, chkProgramAddress,
                                                           chkProgramAllLightsOn, chkProgramAllLightsOff,
                                                           chkProgramAllUnitsOff, rbOneWaySwitch,
                                                           rbTwoWaySwitch, memProgramProgress})
            w->setEnabled(false);
        cmdProgram->setText(QStringLiteral("Finish"));
    } else {
        cmdCancel->setEnabled(true);
    }
}

void TProgramDeviceForm::Progress(const QString &line)
{
    memProgramProgress->appendPlainText(line);
}

// Any answer other than Yes, including closing the box, counts as no.
bool TProgramDeviceForm::AskYesNo(const QString &instruction, const QString &question)
{
    return CenteredMessageDlg(BoxText(instruction, question), TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

bool TProgramDeviceForm::Confirm(const QString &instruction, const QString &question)
{
    return CenteredMessageDlg(BoxText(instruction, question), TMsgDlgType::mtConfirmation, mbOKCancel) ==
           mrOk;
}

// A zero or negative time returns at once without handling events, unlike Pause.
void TProgramDeviceForm::Wait(std::chrono::milliseconds time)
{
    if (time.count() > 0)
        DelayWithMessages(int(time.count()));
}

// Blocks the thread for the whole time, so clicks and repaints queue up until processEvents
// delivers them. Pause with 0 ms skips the sleep but still handles events, which lets new progress
// lines appear.
void TProgramDeviceForm::Pause(std::chrono::milliseconds time)
{
    if (time.count() > 0)
        QThread::msleep(static_cast<unsigned long>(time.count()));
    QApplication::processEvents();
}

// Method 6 shows an instruction text with no dialog, and a method the dialog does not handle
// returns silently. The result of exec is not passed on, so the caller cannot tell Cancel from
// Finish.
void ProgramDevice(TDevice &device, IProgrammingController &controller, QWidget *parent)
{
    const int method = device.TypeInfo().ProgrammingMethod;
    if (method == 6) {
        CenteredMessageDlg(ModuleInstructionText(), TMsgDlgType::mtCustom, mbOK);
        return;
    }
    if (!IsDialogProgrammingMethod(method))
        return;
    TProgramDeviceForm form(device, controller, parent);
    form.exec();
}

} // namespace lumidor

#include "moc_program_device_form.cpp"
