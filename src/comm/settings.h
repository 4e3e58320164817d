#pragma once

#include "comm/datetime.h"
#include "comm/setting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

class QSettings;

namespace lumidor {

// The program's one settings store, shared by every thread: an ini file at
// $XDG_CONFIG_HOME/Lumidor/Lumidor.ini (user-only, mode 0600) read and written through QSettings.
//
// Every operation runs under one lock, and every write reaches the file before it returns, so a
// crash never loses a setting and another instance sees it at once. A write that cannot reach
// the file throws lumidor::Exception (the value is not kept).
//
// Layout: a section is an ini group ("A\B" nests as A/B), an ident a key in it; the root section
// "" is the [General] group. Names are case-sensitive: read and write a setting through its
// description in comm/settings_keys.h (Read, Write), which holds its name, type and default.
// Values are kept as text:
// - integers in decimal; a text that is no integer reads as the default;
// - Booleans as "0" and "1", read through the integer read (any non-zero integer is true);
// - date-times, dates, times and floats as the shortest decimal text that reads back to the
//   very same double (a date-time is the day count since 1899-12-30 with the time of day as
//   its fraction), so no value is ever rounded; a text that is no number reads as the default;
// - binary streams as QSettings' @ByteArray(...) form, exact for any bytes.
class TThreadRegistryIniFile
{
public:
    explicit TThreadRegistryIniFile(const QString &fileName = DefaultFileName());
    ~TThreadRegistryIniFile();
    TThreadRegistryIniFile(const TThreadRegistryIniFile &) = delete;
    TThreadRegistryIniFile &operator=(const TThreadRegistryIniFile &) = delete;

    // $XDG_CONFIG_HOME/Lumidor/Lumidor.ini
    static QString DefaultFileName();
    QString FileName() const { return m_fileName; }

    // A setting as described by the table of comm/settings_keys.h; its default when missing.
    template <typename T, typename Name> T Read(const TSetting<T, Name> &setting) const;
    template <typename T, typename Name>
    void Write(const TSetting<T, Name> &setting, const std::type_identity_t<T> &value);
    QString Read(const TSystemDefaultSetting<QString> &setting, const QString &systemDefault) const;
    void Write(const TSystemDefaultSetting<QString> &setting, const QString &value);
    template <typename Setting> bool Exists(const Setting &setting) const
    {
        return ValueExists(setting.Section, setting.Key);
    }
    template <typename Setting> void Delete(const Setting &setting)
    {
        DeleteKey(setting.Section, setting.Key);
    }

    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    void WriteInteger(const QString &section, const QString &ident, int value);
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    void WriteBool(const QString &section, const QString &ident, bool value);

    // The stored bytes; empty when the value is missing.
    QByteArray ReadBinaryStream(const QString &section, const QString &ident) const;
    void WriteBinaryStream(const QString &section, const QString &ident, const QByteArray &value);

    // Date-times as days since 1899-12-30 (fraction = time of day).
    TDateTime ReadDate(const QString &section, const QString &ident, TDateTime def) const;
    TDateTime ReadDateTime(const QString &section, const QString &ident, TDateTime def) const;
    TDateTime ReadTime(const QString &section, const QString &ident, TDateTime def) const;
    double ReadFloat(const QString &section, const QString &ident, double def) const;
    void WriteDate(const QString &section, const QString &ident, TDateTime value);
    void WriteDateTime(const QString &section, const QString &ident, TDateTime value);
    void WriteTime(const QString &section, const QString &ident, TDateTime value);
    void WriteFloat(const QString &section, const QString &ident, double value);

    // The value names of a section.
    QStringList ReadSection(const QString &section) const;
    // The top-level sections.
    QStringList ReadSections() const;
    // The sub-sections of a section.
    QStringList ReadSections(const QString &section) const;
    // "name=value" for every value of a section.
    QStringList ReadSectionValues(const QString &section) const;
    // Removes a section with its values and sub-sections; for the root section only the root
    // values go.
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);
    // Nothing to do: every write is on disk already.
    void UpdateFile() {}
    bool ValueExists(const QString &section, const QString &ident) const;

private:
    QString ReadText(const QString &section, const QString &ident, bool *exists) const;
    double ReadDouble(const QString &section, const QString &ident, double def) const;
    void WriteDouble(const QString &section, const QString &ident, double value);
    void Store(const QString &key, const QVariant &value);
    void Commit(const QString &what, const std::function<void()> &undo);
    void Reopen();

    QString m_fileName;
    mutable std::mutex m_lock;
    std::unique_ptr<QSettings> m_settings;
};

// The process-wide settings (the `Settings` the whole program uses). The main window creates
// them first and frees them last but one; tests install their own. Install and free in the
// main thread while no worker runs.
//
// Settings() throws lumidor::Exception when none are installed.
TThreadRegistryIniFile &Settings();
bool SettingsExist();
// Installs `settings` (freeing any installed before) and returns them.
TThreadRegistryIniFile &InstallSettings(std::unique_ptr<TThreadRegistryIniFile> settings);
// Installs settings on the default file.
TThreadRegistryIniFile &CreateSettings();
void FreeSettings();

// A setting of the installed settings, or its default while none are installed (a part used
// before start-up or alone in a test).
template <typename T, typename Name> T ReadSetting(const TSetting<T, Name> &setting)
{
    try {
        if (SettingsExist())
            return Settings().Read(setting);
    } catch (const std::exception &) {
        // Freed meanwhile: the default, as if they had never been there.
    }
    return setting.DefaultValue();
}

template <typename T, typename Name> T TThreadRegistryIniFile::Read(const TSetting<T, Name> &setting) const
{
    if constexpr (std::is_same_v<T, bool>)
        return ReadBool(setting.Section, setting.Key, setting.Default);
    else if constexpr (std::is_same_v<T, int>)
        return ReadInteger(setting.Section, setting.Key, setting.Default);
    else if constexpr (std::is_same_v<T, QString>)
        return ReadString(setting.Section, setting.Key, setting.DefaultValue());
    else
        return ReadDateTime(setting.Section, setting.Key, setting.Default);
}

template <typename T, typename Name>
void TThreadRegistryIniFile::Write(const TSetting<T, Name> &setting, const std::type_identity_t<T> &value)
{
    if constexpr (std::is_same_v<T, bool>)
        WriteBool(setting.Section, setting.Key, value);
    else if constexpr (std::is_same_v<T, int>)
        WriteInteger(setting.Section, setting.Key, value);
    else if constexpr (std::is_same_v<T, QString>)
        WriteString(setting.Section, setting.Key, value);
    else
        WriteDateTime(setting.Section, setting.Key, value);
}

inline QString TThreadRegistryIniFile::Read(const TSystemDefaultSetting<QString> &setting,
                                            const QString &systemDefault) const
{
    return ReadString(setting.Section, setting.Key, systemDefault);
}

inline void TThreadRegistryIniFile::Write(const TSystemDefaultSetting<QString> &setting, const QString &value)
{
    WriteString(setting.Section, setting.Key, value);
}

} // namespace lumidor
