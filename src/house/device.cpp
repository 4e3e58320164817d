#include "house/device.h"

#include "comm/log.h"
#include "house/house.h"
#include "house/house_file.h"
#include "house/room.h"

#include <QFileInfo>

#include <algorithm>

namespace lumidor {

namespace {

bool IsComputerSideType(TUnitType type)
{
    return type == UnitTypeMediaPlayer || type == UnitTypeShutDown || type == UnitTypeSleep ||
           type == UnitTypeRestart || type == UnitTypeHibernate;
}

const QString EmulationLogLine = QStringLiteral("Emulate dim memory tweak in action");

} // namespace

std::optional<TDimLevel> DimAfterSwitchOn(const TUnitTypeInfo &type, TFunctionSet functions, bool emulate,
                                          TDimLevel stored)
{
    if (type.DimMemory || !functions.Contains(TX10Function::Dim) || !emulate)
        return std::nullopt;
    AddToLog(EmulationLogLine);
    if (stored == 0 || stored >= 100)
        return std::nullopt;
    return TDimLevel(100 - stored);
}

// ---- TDeviceImage -----------------------------------------------------------------------------------

void TDevice::TDeviceImage::SetFileName(const QString &name)
{
    FileName = name;
    Image = QImage();
    if (!name.isEmpty())
        LoadPicture();
    Owner->UpdatePicture();
    Owner->Shell().SetModified();
}

void TDevice::TDeviceImage::LoadPicture()
{
    // A network client's pictures come from its server: it never opens a name it was sent.
    if (!Owner->m_house->DocumentMode())
        return;
    const std::optional<QString> path = ResolvePictureName(FileName, Owner->m_house->DataFolder());
    QImage loaded;
    const bool missing = !path.has_value() || !QFileInfo(*path).isFile();
    if (!missing)
        loaded = QImage(*path).convertToFormat(QImage::Format_RGB32);
    if (!loaded.isNull()) {
        Image = loaded;
        return;
    }
    const QString reason =
        missing ? QStringLiteral("could not be found.") : QStringLiteral("could not be loaded.");
    Owner->Shell().ShowMessage(
        TMessageKind::Error, QStringLiteral("Picture \"") + FileName + QStringLiteral("\" ") + reason +
                                 QStringLiteral("\nAutomatically replaced with default picture.\n"
                                                "You'll have to save your file manually if you want to keep "
                                                "this change."));
    FileName.clear();
    Image = QImage();
    Owner->UpdatePicture();
    Owner->Shell().ForceModified();
}

void TDevice::TDeviceImage::AssignPicture(const QImage &picture)
{
    Image = picture;
    Owner->UpdatePicture();
}

// ---- Creation ---------------------------------------------------------------------------------------

TDevice::TDevice(THouse &house, TUnitType type, THouseCode houseCode, TUnitCode unit)
    : House(houseCode), Unit(unit), DeviceType(type), m_house(&house), m_caption(UnitTypeName(type))
{
    OnMacro = std::make_unique<TMacroActionList>();
    OffMacro = std::make_unique<TMacroActionList>();
    OnMacro->Name = m_caption;
    OffMacro->Name = m_caption;
    Timers = std::make_unique<TTimerList>(this);
    Register();
    Layout();
    UpdateColors();
    UpdatePicture();
}

std::unique_ptr<TDevice> TDevice::Create(THouse &house, TUnitType type)
{
    THouseCode houseCode = FirstHouseCode;
    TUnitCode unit = FirstUnitCode;
    if (!house.FindFreeAddress(type, houseCode, unit))
        return nullptr;
    return std::unique_ptr<TDevice>(new TDevice(house, type, houseCode, unit));
}

std::unique_ptr<TDevice> TDevice::CreateAt(THouse &house, TUnitType type, THouseCode houseCode,
                                           TUnitCode unit)
{
    if (!IsValidUnitType(type) || !UnitTypeTable[type].AllowedUnits.Contains(unit))
        return nullptr;
    return CreateStored(house, type, houseCode, unit);
}

std::unique_ptr<TDevice> TDevice::CreateStored(THouse &house, TUnitType type, THouseCode houseCode,
                                               TUnitCode unit)
{
    if (!IsValidUnitType(type) || !IsValidHouseCode(houseCode) || !IsValidUnitCode(unit) ||
        house.IsUsed(houseCode, unit))
        return nullptr;
    return std::unique_ptr<TDevice>(new TDevice(house, type, houseCode, unit));
}

TDevice::~TDevice()
{
    if (!m_detached)
        Detach(true);
}

void TDevice::Detach(bool houseGoing)
{
    if (m_detached)
        return;
    m_detached = true;
    if (!houseGoing) {
        for (TDevice *other : m_house->Devices()) {
            if (other == this || !other->IsMacroUnit())
                continue;
            const bool on = other->OnMacro->RemoveDeviceActions(Controller().Macros(), House, Unit);
            const bool off = other->OffMacro->RemoveDeviceActions(Controller().Macros(), House, Unit);
            if (on || off) {
                other->MacrosChanged();
                other->UpdateTimerButton();
            }
        }
    }
    m_house->RemoveDevice(House, Unit);
}

IHouseController &TDevice::Controller() const
{
    return m_house->Controller();
}

IHouseShell &TDevice::Shell() const
{
    return m_house->Shell();
}

QString TDevice::Source() const
{
    return Shell().LocalIPAddress();
}

QString TDevice::ComponentName() const
{
    return QStringLiteral("Device") + AddressText(House, Unit);
}

TFunctionSet TDevice::Functions() const
{
    return Controller().UnitFunctions(House, Unit);
}

void TDevice::Register()
{
    m_house->AddDevice(House, Unit, DeviceType, m_caption, OptionalFunctions);
    if (m_room != nullptr)
        m_house->PublishDevice(*this);
}

// ---- Showing -----------------------------------------------------------------------------------------

void TDevice::Layout()
{
    const TFunctionSet functions = Functions();
    const TFunctionSet standard = TypeInfo().StandardFunctions;
    TDeviceControls controls;
    controls.OnOffBox =
        (standard.Contains(TX10Function::On) && standard.Contains(TX10Function::Off)) || IsMacroUnit();
    // Timers of a device whose functions lack On are kept: they come back with a controller
    // that can send them. Only the button goes.
    controls.TimerButton = functions.Contains(TX10Function::On);
    controls.MacroButtons = IsMacroUnit();
    controls.StatusRequest = functions.Contains(TX10Function::StatusRequest);
    controls.StatusRequestEnabled =
        controls.StatusRequest && Controller().HasCapability(TInterfaceCapability::capUnitStatusRequest);
    controls.DimSlider = functions.Contains(TX10Function::Dim);
    controls.UnitComboEnabled = TypeInfo().AllowedUnits.Size() > 1;
    controls.MediaButtons = DeviceType == UnitTypeMediaPlayer;
    const bool changed = !(controls == m_controls);
    m_controls = controls;
    if (changed)
        emit LayoutChanged();
    UpdateTimerButton();
    if (IsMacroUnit())
        UpdateMacroButton();
}

void TDevice::UpdateState()
{
    const IHouseController &controller = Controller();
    if (m_controls.OnOffBox) {
        const TExtendedCodeSet levels{TExtendedCode::PresetDimLevel, TExtendedCode::OpenShutter};
        bool on = controller.UnitOn(House, Unit);
        if (TypeInfo().ExtendedCodes.Intersects(levels))
            on = on || controller.UnitCommandedOn(House, Unit);
        m_shownOn = on;
    }
    if (m_controls.DimSlider)
        m_shownDimLevel = controller.UnitDimLevel(House, Unit);
    m_controls.StatusRequestEnabled = Functions().Contains(TX10Function::StatusRequest) &&
                                      controller.HasCapability(TInterfaceCapability::capUnitStatusRequest);
    emit StateChanged();
    if (!OnImage.FileName.isEmpty() || !OffImage.FileName.isEmpty() || !OnImage.Image.isNull() ||
        !OffImage.Image.isNull())
        UpdatePicture();
    UpdateColors();
}

void TDevice::UpdateColors()
{
    emit ColorsChanged();
}

TShownPicture TDevice::ShownPicture() const
{
    const bool hasOn = !OnImage.Image.isNull();
    const bool hasOff = !OffImage.Image.isNull();
    if (!m_controls.OnOffBox || m_shownOn) {
        if (hasOn)
            return TShownPicture::On;
        if (hasOff)
            return TShownPicture::Off;
    } else {
        if (hasOff)
            return TShownPicture::Off;
        if (hasOn)
            return TShownPicture::On;
    }
    return TShownPicture::Default;
}

QImage TDevice::ShownImage() const
{
    switch (ShownPicture()) {
    case TShownPicture::On:
        return OnImage.Image;
    case TShownPicture::Off:
        return OffImage.Image;
    case TShownPicture::Default:
        break;
    }
    return QImage();
}

void TDevice::UpdatePicture()
{
    emit PictureChanged();
}

bool TDevice::MacroButtonBold() const
{
    return OnMacro->CountActiveActions(*m_house) > 0 || OffMacro->CountActiveActions(*m_house) > 0;
}

bool TDevice::OnButtonEnabled() const
{
    return OnMacro->CountActiveActions(*m_house) > 0;
}

bool TDevice::OffButtonEnabled() const
{
    if (OnMacro->OffIsOn)
        return OnMacro->CountActiveActions(*m_house) > 0;
    return OffMacro->CountActiveActions(*m_house) > 0;
}

void TDevice::UpdateMacroButton()
{
    emit MacroButtonChanged();
}

bool TDevice::HasActiveTimer() const
{
    for (int i = 0; i < Timers->Count(); ++i) {
        if (Timers->GetTimer(i)->IsActive(*m_house))
            return true;
    }
    return false;
}

void TDevice::UpdateTimerButton()
{
    emit TimerButtonChanged();
}

void TDevice::EnableEditing()
{
    if (!m_editing) {
        m_editing = true;
        emit EditingChanged(true);
    }
}

void TDevice::DisableEditing()
{
    if (m_editing) {
        m_editing = false;
        emit EditingChanged(false);
    }
}

void TDevice::ResetDefaultPictures()
{
    OnImage.SetFileName(QString());
    OffImage.SetFileName(QString());
}

// ---- Commands -----------------------------------------------------------------------------------------

void TDevice::QueueUnit(TX10Function function)
{
    Controller().QueueUnitFunction(Source(), House, TUnitSet{Unit}, function);
}

void TDevice::QueueDevice(TX10Function function, TExtendedCode extCode, TDimLevel dims)
{
    Controller().Macros().QueueDeviceFunction(Source(), House, TUnitSet{Unit}, function, extCode, dims,
                                              DimDuration, true);
}

void TDevice::DeviceClick()
{
    const TFunctionSet functions = Functions();
    if (functions.Contains(TX10Function::On) && functions.Contains(TX10Function::Off) && !IsMacroUnit()) {
        if (m_shownOn) {
            QueueUnit(TX10Function::Off);
        } else {
            const std::optional<TDimLevel> dims = DimAfterSwitchOn(
                TypeInfo(), functions, Shell().EmulationDimMemoryTweak(), Controller().UnitDimLevel(House, Unit));
            QueueUnit(TX10Function::On);
            if (dims)
                Controller().Macros().QueueDeviceFunction(Source(), House, TUnitSet{Unit}, TX10Function::Dim,
                                                          TExtendedCode::PresetDimLevel, *dims,
                                                          TDimDuration::Seconds3_7, true);
        }
    }
    if (functions == TFunctionSet{TX10Function::On})
        QueueUnit(TX10Function::On);
    switch (DeviceType) {
    case UnitTypeShutDown:
        if (Shell().Ask(QStringLiteral("Do you want to shut down the server PC?")))
            QueueUnit(TX10Function::On);
        break;
    case UnitTypeRestart:
        if (Shell().Ask(QStringLiteral("Do you want to restart the server PC?")))
            QueueUnit(TX10Function::On);
        break;
    case UnitTypeSleep:
    case UnitTypeHibernate:
        QueueUnit(TX10Function::On);
        break;
    default:
        break;
    }
}

void TDevice::StatusRequestClick()
{
    QueueUnit(TX10Function::StatusRequest);
}

void TDevice::PlayPauseClick()
{
    QueueUnit(TX10Function::On);
}

void TDevice::StopClick()
{
    QueueUnit(TX10Function::Off);
}

void TDevice::PreviousClick()
{
    QueueUnit(TX10Function::Dim);
}

void TDevice::NextClick()
{
    QueueUnit(TX10Function::Bright);
}

void TDevice::OnButtonClick()
{
    if (Controller().IsDirect())
        ExecuteOnMacro(Source());
    else
        QueueUnit(TX10Function::On);
}

void TDevice::OffButtonClick()
{
    if (Controller().IsDirect())
        ExecuteOffMacro(Source());
    else
        QueueUnit(TX10Function::Off);
}

void TDevice::SendDimLevel(int position)
{
    const TDimLevel p = TDimLevel(std::clamp(position, 0, 100));
    const TDimLevel l = Controller().UnitDimLevel(House, Unit);
    if (p == l)
        return;
    const TExtendedCodeSet extended = TypeInfo().ExtendedCodes;
    const bool canExtend = Controller().HasCapability(TInterfaceCapability::capExtendedCode);
    if (extended.Contains(TExtendedCode::OpenShutter) && canExtend) {
        QueueDevice(TX10Function::ExtendedCode, TExtendedCode::OpenShutter, p);
    } else if (extended.Contains(TExtendedCode::PresetDimLevel) && canExtend) {
        QueueDevice(TX10Function::ExtendedCode, TExtendedCode::PresetDimLevel, p);
    } else if (!TypeInfo().DimMemory && !Controller().UnitOn(House, Unit) &&
               Shell().EmulationDimMemoryTweak()) {
        AddToLog(EmulationLogLine);
        QueueDevice(TX10Function::On, TExtendedCode::PresetDimLevel, 0);
        if (p < 100)
            QueueDevice(TX10Function::Dim, TExtendedCode::PresetDimLevel, TDimLevel(100 - p));
    } else if (l < p) {
        QueueDevice(TX10Function::Bright, TExtendedCode::PresetDimLevel, TDimLevel(p - l));
    } else {
        QueueDevice(TX10Function::Dim, TExtendedCode::PresetDimLevel, TDimLevel(l - p));
    }
    m_shownDimLevel = p;
    emit StateChanged();
}

void TDevice::RunMacroCopy(const TMacroActionList &macro, const QString &source)
{
    std::unique_ptr<TMacroActionList> copy = macro.CloneWithInitiators();
    copy->RemoveInactiveDevices(*m_house);
    Shell().ExecuteMacro(std::move(copy), source, TMacroHead::InThread);
}

void TDevice::ExecuteOnMacro(const QString &source)
{
    AddToLog(QStringLiteral("Executing macro (On): ") + OnMacro->Name);
    RunMacroCopy(*OnMacro, source);
}

void TDevice::ExecuteOffMacro(const QString &source)
{
    AddToLog(QStringLiteral("Executing macro (Off): ") + OffMacro->Name);
    RunMacroCopy(OnMacro->OffIsOn ? *OnMacro : *OffMacro, source);
}

// ---- Editing ------------------------------------------------------------------------------------------

QList<THouseCode> TDevice::HouseCodeChoices() const
{
    const TUnitSet allowed = TypeInfo().AllowedUnits;
    QList<THouseCode> letters;
    for (THouseCode h = FirstHouseCode; h <= LastHouseCode; ++h) {
        const TUnitSet free = AllUnits - m_house->UsedUnits[std::size_t(h - FirstHouseCode)];
        if (h == House || free.Intersects(allowed))
            letters.append(h);
    }
    return letters;
}

QList<TUnitCode> TDevice::UnitCodeChoices() const
{
    const TUnitSet allowed = TypeInfo().AllowedUnits;
    const TUnitSet free = AllUnits - m_house->UsedUnits[std::size_t(House - FirstHouseCode)];
    QList<TUnitCode> units;
    for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
        if (u == Unit || (free.Contains(u) && allowed.Contains(u)))
            units.append(u);
    }
    return units;
}

bool TDevice::ChangeHouseCode(THouseCode house)
{
    if (!IsValidHouseCode(house))
        return false;
    const TUnitSet allowed = TypeInfo().AllowedUnits;
    // The own address counts as free: choosing the own letter again moves the device to the
    // lowest free unit there, as before.
    TUnitSet free = AllUnits - m_house->UsedUnits[std::size_t(house - FirstHouseCode)];
    if (house == House)
        free.Insert(Unit);
    TUnitCode unit = Unit;
    if (m_house->IsUsed(house, Unit) || house == House) {
        const TUnitSet usable = free & allowed;
        if (usable.Empty())
            return false;
        unit = *usable.begin();
    }
    if (house == House && unit == Unit)
        return true;
    MoveTo(house, unit);
    return true;
}

bool TDevice::ChangeUnitCode(TUnitCode unit)
{
    if (!IsValidUnitCode(unit) || !TypeInfo().AllowedUnits.Contains(unit))
        return false;
    if (unit == Unit)
        return true;
    if (m_house->IsUsed(House, unit))
        return false;
    MoveTo(House, unit);
    return true;
}

void TDevice::MoveTo(THouseCode house, TUnitCode unit)
{
    const THouseCode oldHouse = House;
    const TUnitCode oldUnit = Unit;
    m_house->RemoveDevice(oldHouse, oldUnit);
    House = house;
    Unit = unit;
    Register();
    RenamePictures(oldHouse, oldUnit);
    for (TDevice *device : m_house->Devices()) {
        device->OnMacro->RetargetActions(oldHouse, house, oldUnit, unit);
        device->OffMacro->RetargetActions(oldHouse, house, oldUnit, unit);
    }
    Shell().SetModified();
    Shell().CheckSync();
    emit AddressChanged();
    UpdateState();
}

void TDevice::RenamePictures(THouseCode oldHouse, TUnitCode oldUnit)
{
    const QString folder = m_house->DataFolder();
    // Only pictures stored under the old address's own names follow the device; a picture with
    // any other name is left alone.
    auto rename = [&](TDeviceImage &image, std::initializer_list<TPictureKind> kinds) {
        for (TPictureKind kind : kinds) {
            if (image.FileName != PictureDocumentName(oldHouse, oldUnit, kind))
                continue;
            const QString newName = PictureDocumentName(House, Unit, kind);
            const TPictureFileResult result = RenamePictureFile(image.FileName, newName, folder);
            if (result == TPictureFileResult::Done) {
                image.FileName = newName;
                Shell().SetPicturesRenamed();
            } else if (result == TPictureFileResult::TargetExists) {
                // Another file already carries the new name: it is never overwritten, and the
                // device keeps its picture under the old name.
                AddToLog(QStringLiteral("Picture not renamed, file exists: ") + newName);
            }
            return;
        }
    };
    // The single picture of a device without On is stored like a macro unit's.
    if (IsMacroUnit()) {
        rename(OnImage, {TPictureKind::Single});
    } else {
        rename(OnImage, {TPictureKind::On, TPictureKind::Single});
        rename(OffImage, {TPictureKind::Off});
    }
}

void TDevice::SetCaption(const QString &caption)
{
    const QString text = StripControlCharacters(caption).left(100);
    if (text == m_caption)
        return;
    m_caption = text;
    Register();
    Shell().SetModified();
    Shell().CheckSync();
    OnMacro->Name = text;
    OffMacro->Name = text;
    emit CaptionChanged();
}

void TDevice::SetHouse(THouseCode house)
{
    if (house == House)
        return;
    House = house;
    Shell().SetModified();
}

void TDevice::SetUnit(TUnitCode unit)
{
    if (unit == Unit)
        return;
    Unit = unit;
    Shell().SetModified();
}

void TDevice::SetOptionalFunctions(TFunctionSet functions)
{
    if (functions == OptionalFunctions)
        return;
    OptionalFunctions = functions;
    Shell().SetModified();
    Register();
    emit OptionalFunctionsChanged();
}

void TDevice::SetDimDuration(TDimDuration duration)
{
    if (duration == DimDuration)
        return;
    DimDuration = duration;
    Shell().SetModified();
    if (m_room != nullptr)
        m_house->PublishDevice(*this);
    emit DimDurationChanged();
}

void TDevice::ToggleActive()
{
    Active = !Active;
    Shell().SetModified();
    emit ActiveChanged();
    m_house->UpdateMacroButtons();
    m_house->UpdateTimerButtons();
    Shell().CheckSync();
}

void TDevice::ChangeType(TUnitType type)
{
    if (!IsValidUnitType(type) || type == DeviceType)
        return;
    AddToLog(QStringLiteral("Change type of ") + m_caption + QStringLiteral(" from ") +
             UnitTypeName(DeviceType) + QStringLiteral(" to ") + UnitTypeName(type));
    DeviceType = type;
    Register();
    Shell().SetModified();
    emit TypeChanged();
    Layout();
    UpdateState();
    UpdatePicture();
}

std::vector<std::vector<TUnitType>> TDevice::ChangeTypeChoices(TContinents continentFilter) const
{
    std::vector<std::vector<TUnitType>> groups(UnitCategoryCount);
    if (IsMacroUnit() || IsComputerSideType(DeviceType))
        return groups;
    const TUnitTypeInfo &own = TypeInfo();
    std::vector<TUnitType> byName;
    for (int t = 0; t < UnitTypeCount; ++t) {
        if (t != DeviceType && t != UnitTypeMacro && !IsComputerSideType(TUnitType(t)))
            byName.push_back(TUnitType(t));
    }
    std::sort(byName.begin(), byName.end(),
              [](TUnitType a, TUnitType b) { return UnitTypeName(a) < UnitTypeName(b); });
    for (TUnitType t : byName) {
        const TUnitTypeInfo &info = UnitTypeTable[t];
        if (info.StandardFunctions.ContainsAll(own.StandardFunctions) &&
            info.SelectableFunctions.ContainsAll(own.SelectableFunctions) &&
            info.ExtendedCodes.ContainsAll(own.ExtendedCodes) &&
            info.Continents.Intersects(continentFilter) && info.AllowedUnits.Contains(Unit))
            groups[std::size_t(info.Category)].push_back(t);
    }
    return groups;
}

bool TDevice::UsesSinglePicture() const
{
    return IsMacroUnit() || !TypeInfo().StandardFunctions.Contains(TX10Function::On);
}

void TDevice::SelectPicture(TPictureKind kind, const QString &chosenFile)
{
    const TStoredPicture stored = StorePicture(chosenFile, House, Unit, kind, m_house->DataFolder());
    if (!stored.Error.isEmpty())
        Shell().ShowMessage(TMessageKind::Error, stored.Error);
    if (stored.FileName.isEmpty())
        return;
    TDeviceImage &image = kind == TPictureKind::Off ? OffImage : OnImage;
    image.SetFileName(stored.FileName);
}

std::unique_ptr<TDevice> TDevice::Clone() const
{
    std::unique_ptr<TDevice> copy = Create(*m_house, DeviceType);
    if (copy == nullptr)
        return nullptr;
    copy->DimDuration = DimDuration;
    copy->OptionalFunctions = OptionalFunctions;
    copy->Register();
    // The copy gets its own picture files, named after its own address, so renaming either
    // device's pictures never takes the other's away.
    auto copyPicture = [&](const TDeviceImage &from, TDeviceImage &to, TPictureKind kind) {
        if (from.FileName.isEmpty())
            return;
        const QString ownName = PictureDocumentName(copy->House, copy->Unit, kind);
        const TPictureFileResult result = CopyPictureFile(from.FileName, ownName, m_house->DataFolder());
        to.SetFileName(result == TPictureFileResult::Done ? ownName : from.FileName);
    };
    if (UsesSinglePicture()) {
        copyPicture(OnImage, copy->OnImage, TPictureKind::Single);
        copyPicture(OffImage, copy->OffImage, TPictureKind::Off);
    } else {
        copyPicture(OnImage, copy->OnImage, TPictureKind::On);
        copyPicture(OffImage, copy->OffImage, TPictureKind::Off);
    }
    copy->Timers = Timers->Clone(copy.get());
    copy->OnMacro = OnMacro->Clone();
    copy->OffMacro = OffMacro->Clone();
    copy->Active = Active;
    copy->Layout();
    return copy;
}

void TDevice::EndTimerEdit(std::unique_ptr<TTimerList> backup, bool accepted)
{
    if (backup == nullptr)
        return;
    if (!accepted) {
        Timers = std::move(backup);
    } else if (!Timers->IsEqual(*backup)) {
        Shell().SetModified();
        Shell().CheckSync();
        Shell().TimersChanged();
    }
    UpdateTimerButton();
}

bool TDevice::CanEditMacros() const
{
    if (m_house->HasMacroTargets())
        return true;
    Shell().ShowMessage(TMessageKind::Information, QStringLiteral("No devices available to use in macro."));
    return false;
}

void TDevice::EndMacroEdit(std::unique_ptr<TMacroActionList> onBackup,
                           std::unique_ptr<TMacroActionList> offBackup, bool accepted)
{
    if (onBackup == nullptr || offBackup == nullptr)
        return;
    if (!accepted) {
        OnMacro = std::move(onBackup);
        OffMacro = std::move(offBackup);
    } else if (!OnMacro->IsEqual(*onBackup) || !OffMacro->IsEqual(*offBackup)) {
        Shell().SetModified();
        Shell().CheckSync();
    }
    MacrosChanged();
    UpdateTimerButton();
}

void TDevice::MacrosChanged()
{
    if (m_room != nullptr)
        m_house->PublishDevice(*this);
    UpdateMacroButton();
}

void TDevice::TimersChanged()
{
    UpdateTimerButton();
}

} // namespace lumidor

#include "moc_device.cpp"
