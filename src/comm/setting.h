#pragma once

// One setting described once: its section, its name, its type and the default a missing value
// stands for. The settings object reads and writes a setting through its description
// (TThreadRegistryIniFile::Read and Write), so no reader repeats a name or a default.
//
// - TSetting<T>: bool, int, QString or TDateTime; the table in comm/settings_keys.h holds one
//   constant per setting. TSetting<T, QString> is a member of a family whose names are made at
//   run time (one per continent, one per recent file): a function there makes it.
// - TSystemDefaultSetting<T>: a setting whose default only the running system knows (the first
//   serial port listed); the reader passes that default in.
// - TPasswordSetting: a password, read and written only through comm/passwords.h, which keeps it
//   protected; its default is the built-in password.

#include "comm/datetime.h"

#include <QLatin1String>
#include <QString>

#include <variant>

namespace lumidor {

enum class TSettingType
{
    Boolean,  // "0" and "1"; read through the integer read, so any non-zero integer is true
    Integer,  // decimal text; a text that is no integer reads as the default
    String,   // the text as it is
    DateTime, // days since 1899-12-30 as the shortest decimal text that reads back the same
    Password, // Base64 text kept protected (comm/passwords.h)
};

template <typename T> struct TSettingTraits;
template <> struct TSettingTraits<bool>
{
    using Default = bool;
    static constexpr TSettingType Type = TSettingType::Boolean;
};
template <> struct TSettingTraits<int>
{
    using Default = int;
    static constexpr TSettingType Type = TSettingType::Integer;
};
template <> struct TSettingTraits<QString>
{
    // A text default is a constant, so the table can be constexpr.
    using Default = QLatin1String;
    static constexpr TSettingType Type = TSettingType::String;
};
template <> struct TSettingTraits<TDateTime>
{
    using Default = TDateTime;
    static constexpr TSettingType Type = TSettingType::DateTime;
};

template <typename T, typename Name = QLatin1String> struct TSetting
{
    using Value = T;
    static constexpr TSettingType Type = TSettingTraits<T>::Type;

    Name Section; // "" is the root section
    Name Key;
    typename TSettingTraits<T>::Default Default;

    T DefaultValue() const { return T(Default); }
};

template <typename T> struct TSystemDefaultSetting
{
    using Value = T;
    static constexpr TSettingType Type = TSettingTraits<T>::Type;

    QLatin1String Section;
    QLatin1String Key;
};

struct TPasswordSetting
{
    static constexpr TSettingType Type = TSettingType::Password;

    QLatin1String Section;
    QLatin1String Key;
};

// Any one entry of the table (keys::AllSettings()).
using TAnySetting = std::variant<TSetting<bool>, TSetting<int>, TSetting<QString>, TSetting<TDateTime>,
                                 TSetting<bool, QString>, TSetting<QString, QString>,
                                 TSystemDefaultSetting<QString>, TPasswordSetting>;

} // namespace lumidor
