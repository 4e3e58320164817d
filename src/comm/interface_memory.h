#pragma once

// What the serial drivers need of the interface-memory image (the house's timers and macros
// compiled for the controller's 1024-byte memory): build, clear and save it for a download, and
// find the stored macro that the controller reports having run. The image builder implements
// it; until one is wired, TNoInterfaceMemory stands in and knows no macro.

#include "comm/x10.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace lumidor {

inline constexpr int InterfaceMemorySize = 1024;

// The image of a controller memory with no timers and no macros.
QByteArray EmptyInterfaceImage();
// How many bytes of that image count ($00 $03 $FF $FF $FF $00); the rest is filler.
inline constexpr int EmptyInterfaceImageSize = 6;

// A copy of a stored macro, as the controller's macro report needs it.
struct TStoredMacro
{
    QString Name;
    bool HasTimer = false;                    // a timer of the image starts it
    std::vector<TX10Address> StartInitiators; // On initiators, in image order
    std::vector<TX10Address> StopInitiators;  // Off initiators, in image order
    // Shows the macro's tray notice with the given name (may be empty: no notice).
    std::function<void(const QString &name)> ShowTrayNotice;
    // Applies the macro's actions to the unit tables without sending them.
    std::function<void(const QString &source)> ApplyGroupLocally;
};

class IInterfaceMemory
{
public:
    virtual ~IInterfaceMemory() = default;

    // Held around a build and the download that writes it; re-entrant.
    virtual std::recursive_mutex &ImageLock() = 0;
    // Deletes the saved image file ("Eeprom.bin"); failures are ignored.
    virtual void DeleteImageFile() = 0;
    // Empties the timers, macros and image; returns the empty image.
    virtual QByteArray ClearImage() = 0;
    // Builds the image (optimised) from the house; may be longer than InterfaceMemorySize.
    virtual QByteArray BuildImage() = 0;
    // Saves the image last built or cleared; false when it could not be written.
    virtual bool SaveToFile() = 0;
    // Whether the saved image matches the house.
    virtual bool InSync() const = 0;
    // The stored macro that holds `address`, or nothing.
    virtual std::optional<TStoredMacro> FindMacroByAddress(int address) = 0;
};

// No image builder yet: empty images, never in sync, no macros.
class TNoInterfaceMemory final : public IInterfaceMemory
{
public:
    std::recursive_mutex &ImageLock() override { return m_lock; }
    void DeleteImageFile() override {}
    QByteArray ClearImage() override { return EmptyInterfaceImage(); }
    QByteArray BuildImage() override { return EmptyInterfaceImage(); }
    bool SaveToFile() override { return false; }
    bool InSync() const override { return false; }
    std::optional<TStoredMacro> FindMacroByAddress(int) override { return std::nullopt; }

private:
    std::recursive_mutex m_lock;
};

} // namespace lumidor
