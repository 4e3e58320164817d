/*
 * Moves option values between the settings and TOptionsValues by way of the field descriptions.
 * For reading, ForEachOptionField hands each field to TOptionsReader, where overload resolution
 * picks the handling by field type and unusable numbers give way to defaults. For writing, the
 * TOptionsWriter overloads here cover passwords and angles, and each updates the stored copy only
 * after the settings took the value.
 */
#include "program/options/options_values.h"

#include "comm/base64.h"
#include "comm/passwords.h"

namespace lumidor {

namespace options {

bool IsHouseCodeText(const QString &text)
{
    return HouseCodeFromText(text).has_value();
}

bool IsKnownKind(const int &kind)
{
    // A kind can have a row and still be refused, when the row has no text for the options page.
    const TControllerKindRow *row = FindControllerKind(kind);
    return row != nullptr && row->OptionsText != nullptr;
}

bool IsRelayTimeout(const int &seconds)
{
    // 8 passes; 7 is odd and 32 is above the range, so both read as the default.
    return InRange<0, 30>(seconds) && seconds % 2 == 0;
}

} // namespace options

namespace {

class TOptionsReader
{
public:
    TOptionsReader(TThreadRegistryIniFile &settings, const QString &firstComPort, TOptionsValues &values)
        : m_settings(settings), m_firstComPort(firstComPort), m_values(values)
    {
    }

    template <typename T, typename Stored> void operator()(const TOptionField<TSetting<Stored>, T> &field)
    {
        const T value = T(m_settings.Read(field.Stored));
        // A field without a `Valid` function accepts whatever was read.
        m_values.*field.Value = !field.Valid || field.Valid(value) ? value : T(field.Stored.DefaultValue());
    }
    // The kind is checked as the number stored, so that no number beyond the kinds becomes one.
    void operator()(const TOptionField<TSetting<int>, TInterfaceKind> &field)
    {
        const int stored = m_settings.Read(field.Stored);
        m_values.*field.Value = TInterfaceKind(options::IsKnownKind(stored) ? stored : field.Stored.Default);
    }
    void operator()(const TOptionField<TSystemDefaultSetting<QString>, QString> &field)
    {
        m_values.*field.Value = m_settings.Read(field.Stored, m_firstComPort);
    }
    // A stored password that cannot be read stays as stored: the dialog writes it back only once
    // the user has entered a new one.
    void operator()(const options::TPasswordField &field)
    {
        const std::optional<QByteArray> password = ReadPassword(m_settings, field.Stored);
        // An empty password and an unreadable one stay distinct: the first is an empty string, the
        // second no value at all.
        m_values.*field.Value = password ? std::optional(QString::fromUtf8(*password)) : std::nullopt;
    }
    void operator()(const TAngleField &field)
    {
        TAngleSetting &angle = m_values.*field.Value;
        // Each part is judged alone, so 400 stored degrees give the default degrees while valid
        // minutes beside them are kept.
        angle.Degrees = InRange(field.Degrees, 359);
        angle.Minutes = InRange(field.Minutes, 59);
        angle.Seconds = InRange(field.Seconds, 59);
        angle.Direction = InRange(field.Direction, 1);
    }

private:
    // A stored integer within 0 and `high`, else the default.
    int InRange(const TSetting<int> &setting, int high) const
    {
        const int value = m_settings.Read(setting);
        return value >= 0 && value <= high ? value : setting.Default;
    }

    // The reader holds references only, so the settings, the port name and the values have to
    // outlive it.
    TThreadRegistryIniFile &m_settings;
    const QString &m_firstComPort;
    TOptionsValues &m_values;
};

} // namespace

bool TOptionsWriter::Write(const options::TPasswordField &field, TOptionsValues &stored,
                           const TOptionsValues &edited)
{
    const std::optional<QString> &password = edited.*field.Value;
    // The missing password is tested before the mode, so even Every skips it. A newly entered one
    // differs from an unreadable stored one and is written.
    if (!password || (m_mode == TMode::Changed && stored.*field.Value == password))
        return false;
    WritePasswordSetting(m_settings, field.Stored, Base64EncodeText(*password));
    stored.*field.Value = password;
    return true;
}

bool TOptionsWriter::Write(const TAngleField &field, TOptionsValues &stored, const TOptionsValues &edited)
{
    const TAngleSetting &angle = edited.*field.Value;
    if (m_mode == TMode::Changed && stored.*field.Value == angle)
        return false;
    // One changed part rewrites all four. If a write throws midway, `stored` keeps the old angle,
    // so a later Changed write still sees the difference.
    m_settings.Write(field.Degrees, angle.Degrees);
    m_settings.Write(field.Minutes, angle.Minutes);
    m_settings.Write(field.Seconds, angle.Seconds);
    m_settings.Write(field.Direction, angle.Direction);
    stored.*field.Value = angle;
    return true;
}

TOptionsValues ReadOptionsValues(TThreadRegistryIniFile &settings, const QString &firstComPort)
{
    TOptionsValues values;
    ForEachOptionField(TOptionsReader(settings, firstComPort, values));
    return values;
}

} // namespace lumidor
