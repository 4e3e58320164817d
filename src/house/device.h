#pragma once

// One X10 device of a room: its address, module type, name, optional functions, pictures, timers
// and On and Off macros, and the commands a click on its panel sends. It draws nothing: the
// panel widget shows one TDevice, follows its signals and calls the operations below. Every
// change of address, type, name or optional functions re-registers the device with the house
// and the controller object at once.
//
// Main thread only (worker threads reach devices through THouse::Lookup()).

#include "comm/unit_types.h"
#include "comm/x10.h"
#include "house/device_info.h"
#include "house/house_services.h"
#include "house/macros.h"
#include "house/pictures.h"
#include "house/timers.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lumidor {

class THouse;
class TRoom;

// Dim-memory emulation ("EmulationDimMemoryTweak", `emulate`): a module that does not remember
// its dim level comes on at full level, so switching it on is followed by a Dim back to the level
// it had. The panel's click and the web control's "on" switch an off unit on by this one rule.
// Returns the dims of the Dim to send after On, or none for On alone: the type remembers its
// level or cannot dim, the emulation is off, or there is no level to restore (100; or 0, the
// level of a lamp never dimmed, which must not be dimmed to nothing at its first click). Logs
// "Emulate dim memory tweak in action" whenever the emulation applies.
std::optional<TDimLevel> DimAfterSwitchOn(const TUnitTypeInfo &type, TFunctionSet functions, bool emulate,
                                          TDimLevel stored);

// Which controls a panel shows for its device (Layout).
struct TDeviceControls
{
    bool OnOffBox = false;      // the on/off check box
    bool TimerButton = false;   // the timer button
    bool MacroButtons = false;  // "M", "On" and "Off" of a macro unit
    bool StatusRequest = false; // the "S" button
    bool StatusRequestEnabled = false;
    bool DimSlider = false;        // the dim slider
    bool UnitComboEnabled = false; // the type allows more than one unit code
    bool MediaButtons = false;     // play, stop, previous, next
    friend bool operator==(const TDeviceControls &, const TDeviceControls &) = default;
};

// Which picture a panel shows.
enum class TShownPicture
{
    Default, // the type's default picture (the window's device image list, index = type)
    On,      // OnImage
    Off,     // OffImage
};

class TDevice : public QObject, public IDeviceInfo
{
    Q_OBJECT

public:
    // One of the device's own pictures.
    class TDeviceImage
    {
    public:
        explicit TDeviceImage(TDevice *owner) : Owner(owner) {}
        TDevice *Owner;
        QImage Image;     // the loaded picture; null when none is loaded
        QString FileName; // empty: no own picture of this kind; relative names are in the data folder

        // Sets the name, loads the picture when the name is not empty, refreshes the owner's
        // picture and marks the document changed.
        void SetFileName(const QString &name);
        // Loads FileName (confined to the data folder). A missing or unreadable file is reported
        // and the name cleared when the controller edits documents; otherwise (a network client,
        // whose pictures come from its server) nothing is opened, shown or changed.
        void LoadPicture();
        // A picture received from a server (no file is opened).
        void AssignPicture(const QImage &picture);
    };

    // Creates a device of the type on the first free address for it and registers it. Returns
    // nullptr when no address is free (the caller shows "Maximum number of devices reached.").
    static std::unique_ptr<TDevice> Create(THouse &house, TUnitType type);
    // A device at a given address (the document reader); nullptr when the address is taken,
    // invalid or not allowed for the type.
    static std::unique_ptr<TDevice> CreateAt(THouse &house, TUnitType type, THouseCode houseCode,
                                             TUnitCode unit);
    // A device at the address a document holds, kept also where the type does not allow that
    // unit code (older documents hold such addresses, and the house-code change could make
    // them); nullptr when the address is taken or invalid or the type unknown.
    static std::unique_ptr<TDevice> CreateStored(THouse &house, TUnitType type, THouseCode houseCode,
                                                 TUnitCode unit);
    ~TDevice() override;

    // ---- Fields -----------------------------------------------------------------------------
    THouseCode House = FirstHouseCode;
    TUnitCode Unit = FirstUnitCode;
    TUnitType DeviceType = 0;
    TFunctionSet OptionalFunctions;
    TDimDuration DimDuration = TDimDuration::Seconds3_7;
    TDeviceImage OnImage{this};
    TDeviceImage OffImage{this};
    bool Active = true;
    std::unique_ptr<TTimerList> Timers;
    std::unique_ptr<TMacroActionList> OnMacro;
    std::unique_ptr<TMacroActionList> OffMacro;

    THouse &GetHouseModel() const { return *m_house; }
    TRoom *Room() const { return m_room; }
    QString Caption() const { return m_caption; }
    // "Device" + letter + unit, as in "DeviceA1".
    QString ComponentName() const;
    const TUnitTypeInfo &TypeInfo() const { return UnitTypeTable[DeviceType]; }
    bool IsMacroUnit() const { return DeviceType == UnitTypeMacro; }
    // The functions the controller object accepts for the address.
    TFunctionSet Functions() const;
    bool Accepts(TX10Function function) const { return Functions().Contains(function); }

    // ---- IDeviceInfo --------------------------------------------------------------------------
    THouseCode GetHouse() const override { return House; }
    TUnitCode GetUnit() const override { return Unit; }
    TUnitType GetUnitType() const override { return DeviceType; }
    TDimDuration GetDimDuration() const override { return DimDuration; }
    bool IsActive() const override { return Active; }
    bool AcceptsOn() const override { return Accepts(TX10Function::On); }
    const TMacroActionList &GetOnMacro() const override { return *OnMacro; }
    const TMacroActionList &GetOffMacro() const override { return *OffMacro; }

    // ---- What the panel shows -----------------------------------------------------------------
    // The controls of the type. Run at creation, after a type change and for every device after
    // the options changed; a device whose functions lack On keeps its timers (they come back
    // with a controller that can send them), only the timer button is hidden.
    void Layout();
    TDeviceControls Controls() const { return m_controls; }
    // Re-reads the controller's state tables (on, dim level) and tells the panel.
    void UpdateState();
    // The on/off box is checked.
    bool ShownOn() const { return m_shownOn; }
    // The level the dim slider shows.
    TDimLevel ShownDimLevel() const { return m_shownDimLevel; }
    // The On colour pair applies (not a macro unit, the on/off box shown and checked); false:
    // the Off pair, or the default pair when UsesStateColors() is false.
    bool UsesStateColors() const { return !IsMacroUnit() && m_controls.OnOffBox; }
    void UpdateColors();
    // Which picture to show, and the picture itself (null for the default).
    TShownPicture ShownPicture() const;
    QImage ShownImage() const;
    void UpdatePicture();
    // "M" bold; "On" and "Off" enabled (macro units).
    bool MacroButtonBold() const;
    bool OnButtonEnabled() const;
    bool OffButtonEnabled() const;
    void UpdateMacroButton();
    // The timer button shows its "active timer" glyph.
    bool HasActiveTimer() const;
    void UpdateTimerButton();
    bool EditingEnabled() const { return m_editing; }
    void EnableEditing();
    void DisableEditing();
    void ResetDefaultPictures();

    // ---- Commands (what the panel's clicks call) -------------------------------------------
    // The picture was clicked.
    void DeviceClick();
    void StatusRequestClick();
    void PlayPauseClick();
    void StopClick();
    void PreviousClick();
    void NextClick();
    void OnButtonClick();
    void OffButtonClick();
    // The dim slider was released at `position` (0 to 100).
    void SendDimLevel(int position);
    void ExecuteOnMacro(const QString &source);
    void ExecuteOffMacro(const QString &source);

    // ---- Editing ---------------------------------------------------------------------------
    // The letters the house combo offers: the own letter and every letter with a unit free that
    // the type allows.
    QList<THouseCode> HouseCodeChoices() const;
    // The units the unit combo offers, ascending: free on the own letter and allowed for the
    // type, plus the own unit.
    QList<TUnitCode> UnitCodeChoices() const;
    // A letter chosen in the house combo. When the own unit is taken there (or not allowed for
    // the type) the device moves to the lowest free allowed unit of that letter. False when the
    // letter offers no unit for the type (nothing changes).
    bool ChangeHouseCode(THouseCode house);
    // A unit chosen in the unit combo; false when it is taken or not allowed (nothing changes).
    bool ChangeUnitCode(TUnitCode unit);
    // The caption edit lost the focus after a change.
    void SetCaption(const QString &caption);
    void SetHouse(THouseCode house);
    void SetUnit(TUnitCode unit);
    void SetOptionalFunctions(TFunctionSet functions);
    void SetDimDuration(TDimDuration duration);
    // The "&Active" item.
    void ToggleActive();
    // A change-type item.
    void ChangeType(TUnitType type);
    // The types "&Change type" offers, grouped by category (each group sorted by name);
    // empty for macro units, media players and the computer-side types.
    std::vector<std::vector<TUnitType>> ChangeTypeChoices(TContinents continentFilter) const;
    // The user chose a picture file for the kind (the open dialog's result). Errors are shown.
    void SelectPicture(TPictureKind kind, const QString &chosenFile);
    // The kinds the popup offers: Single for types without On and macro units, else On and Off.
    bool UsesSinglePicture() const;

    // A copy on the first free address for the type, with copies of the timers, macros and
    // picture files (stored under the copy's own names) and the same Active flag; nullptr when
    // no address is free.
    std::unique_ptr<TDevice> Clone() const;

    // The editors. The timer editor edits Timers in place: take a backup (Timers->Clone(this))
    // before, and hand it back when the editor closes. OK with a change marks the document
    // changed, checks the interface memory again and re-plans the computer-run timers; Cancel
    // puts the backup back.
    void EndTimerEdit(std::unique_ptr<TTimerList> backup, bool accepted);
    // False, after showing "No devices available to use in macro.", when the house has no device
    // a macro could switch: the macro editor is not opened then.
    bool CanEditMacros() const;
    // The macro editor edits OnMacro and OffMacro in place: take copies (Clone) before, and
    // hand them back when it closes.
    void EndMacroEdit(std::unique_ptr<TMacroActionList> onBackup, std::unique_ptr<TMacroActionList> offBackup,
                      bool accepted);

    // The macros or timers were edited in place (editors, document reader): refreshes the
    // buttons and what worker threads see of the macros.
    void MacrosChanged();
    void TimersChanged();

    // Registers the device's address, type, caption and optional functions again.
    void Register();

signals:
    void StateChanged(); // on/off and dim level (UpdateState)
    void ColorsChanged();
    void PictureChanged();
    void LayoutChanged();  // Controls() changed
    void AddressChanged(); // House or Unit
    void CaptionChanged();
    void TypeChanged();
    void MacroButtonChanged();
    void TimerButtonChanged();
    void ActiveChanged();
    void EditingChanged(bool enabled);
    void DimDurationChanged();
    void OptionalFunctionsChanged();

private:
    friend class TRoom;
    friend class THouse;
    TDevice(THouse &house, TUnitType type, THouseCode houseCode, TUnitCode unit);

    IHouseController &Controller() const;
    IHouseShell &Shell() const;
    QString Source() const;
    void QueueUnit(TX10Function function);
    void QueueDevice(TX10Function function, TExtendedCode extCode, TDimLevel dims);
    void MoveTo(THouseCode house, TUnitCode unit);
    void RenamePictures(THouseCode oldHouse, TUnitCode oldUnit);
    void RunMacroCopy(const TMacroActionList &macro, const QString &source);
    // Algorithm of destruction: removes this device's actions from every macro unit and frees
    // its address. `houseGoing`: the whole house is cleared, only the address is freed.
    void Detach(bool houseGoing);

    THouse *m_house;
    TRoom *m_room = nullptr;
    QString m_caption;
    TDeviceControls m_controls;
    bool m_shownOn = false;
    TDimLevel m_shownDimLevel = 0;
    bool m_editing = true;
    bool m_detached = false;
};

} // namespace lumidor
