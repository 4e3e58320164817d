/*
 * Turns a house into the bytes of its document file and back, one value per line in Windows-1252
 * text. The reading functions share one cursor and consume values in exactly the order the writing
 * functions emit them, so a change on one side needs its twin on the other. Fields that joined the
 * format later are read only from the version that brought them, while writing uses the newest
 * layout. A value that cannot be read throws TReadError from any depth; ReadHouseDocument catches
 * it, removes the rooms it had added and reports line and reason.
 */
#include "house/house_file.h"

#include "comm/log.h"
#include "comm/unit_types.h"
#include "comm/x10.h"
#include "house/device.h"
#include "house/house.h"
#include "house/macros.h"
#include "house/room.h"
#include "house/timers.h"
#include "platform/whole_file.h"

#include <QFile>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumidor {

namespace {

// ---- Windows-1252 -------------------------------------------------------------------------------

// 0x80 to 0x9F; 0 marks a byte without a character of its own.
constexpr std::array<char16_t, 32> HighControlBlock = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives one byte for each code point: ASCII and 0xA0 to 0xFF stand for themselves, and the 32
// places between are searched in the table.
char EncodeCodePoint(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < HighControlBlock.size(); ++i) {
        // A place with 0 in the table stands for its own number, so U+0081 becomes byte 0x81.
        // DecodeWindows1252 does the same in reverse, which keeps such bytes intact on a round
        // trip.
        const char32_t mapped = HighControlBlock[i] != 0 ? HighControlBlock[i] : char32_t(0x80 + i);
        if (mapped == c)
            return char(0x80 + i);
    }
    // A character outside the code page is lost here; reading the document back gives a question
    // mark.
    return '?';
}

// ---- Messages -----------------------------------------------------------------------------------

QString AtLine(int line, const QString &reason)
{
    // The line number is filled in first, so a percent sign in the reason, which may quote file
    // content, is not taken for a place marker.
    return QStringLiteral("Line %1: %2").arg(line).arg(reason);
}

const QString EndOfFileReason = QStringLiteral("the file ends in the middle of a record.");

// ---- Reading ------------------------------------------------------------------------------------

// A failed read: the line and the reason.
struct TReadError
{
    // Counted from 1, as an editor shows it.
    int Line = 0;
    QString Reason;
};

// The document's bytes with a cursor. Every read that finds no value throws TReadError; the
// reader of the whole document turns it into its result.
class TDocumentReader
{
public:
    // Only a reference is kept, so the bytes must outlive the reader.
    explicit TDocumentReader(const QByteArray &data) : m_data(data) {}

    // Equals the number of the line read last; the line about to be read is Line() + 1.
    int Line() const { return m_line; }
    bool AtEnd() const { return m_pos >= m_data.size(); }

    [[noreturn]] void Fail(const QString &reason) const { throw TReadError{m_line, reason}; }
    [[noreturn]] void Fail(int line, const QString &reason) const { throw TReadError{line, reason}; }

    // The whole line without its line end; the end of the file inside a record is an error.
    QByteArray ReadLineBytes()
    {
        if (AtEnd())
            Fail(m_line + 1, EndOfFileReason);
        // A last line without a line end still counts as a line.
        const qsizetype end = m_data.indexOf('\n', m_pos);
        const qsizetype stop = end < 0 ? m_data.size() : end;
        QByteArray line = m_data.mid(m_pos, stop - m_pos);
        // One carriage return is dropped, so files with CR LF and with bare LF read alike.
        if (line.endsWith('\r'))
            line.chop(1);
        m_pos = end < 0 ? m_data.size() : end + 1;
        ++m_line;
        return line;
    }

    QString ReadText() { return DecodeWindows1252(ReadLineBytes()); }

    // The first character of the line (the rest of the line is skipped).
    char ReadCharacter()
    {
        // An empty line gives the zero character, which callers turn down in their check of the
        // house letter.
        const QByteArray line = ReadLineBytes();
        return line.isEmpty() ? '\0' : line.at(0);
    }

    // Blanks and line ends skipped, then the characters up to the next one at or below the blank;
    // the rest of that line is skipped. The line number is that of the value.
    QByteArray ReadToken(qsizetype maxLength, int &valueLine)
    {
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative
        // and pass for blanks.
        while (!AtEnd() && quint8(m_data.at(m_pos)) <= ' ') {
            if (m_data.at(m_pos) == '\n')
                ++m_line;
            ++m_pos;
        }
        if (AtEnd())
            Fail(m_line + 1, EndOfFileReason);
        // Kept before the cursor moves on, because the callers find a bad value only after m_line
        // has been advanced past it.
        valueLine = m_line + 1;
        const qsizetype start = m_pos;
        while (!AtEnd() && quint8(m_data.at(m_pos)) > ' ')
            ++m_pos;
        const QByteArray token = m_data.mid(start, m_pos - start);
        // The rest of the line is ignored.
        const qsizetype end = m_data.indexOf('\n', m_pos);
        // The cursor ends at the start of the next line, so line and token reads can be mixed.
        // From "12 abc" the value is "12" and the next read starts below it.
        m_pos = end < 0 ? m_data.size() : end + 1;
        ++m_line;
        if (token.size() > maxLength)
            Fail(valueLine, QStringLiteral("\"%1...\" is too long for a value.")
                                .arg(DecodeWindows1252(token.left(maxLength))));
        return token;
    }

    int ReadInteger(int &valueLine)
    {
        // Text that does not fit an int fails the conversion as well, so an overflowing number is
        // reported and not wrapped.
        const QByteArray token = ReadToken(32, valueLine);
        bool ok = false;
        const int value = token.toInt(&ok, 10);
        if (!ok)
            Fail(valueLine, QStringLiteral("\"%1\" is not an integer.").arg(DecodeWindows1252(token)));
        return value;
    }
    int ReadInteger()
    {
        int line = 0;
        return ReadInteger(line);
    }
    // An integer that must lie in [low, high]; `what` names it in the message.
    int ReadInRange(int low, int high, const char *what)
    {
        int line = 0;
        const int value = ReadInteger(line);
        if (value < low || value > high)
            Fail(line, QStringLiteral("the %1 %2 is outside %3 to %4.")
                           .arg(QLatin1String(what))
                           .arg(value)
                           .arg(low)
                           .arg(high));
        return value;
    }
    bool ReadBooleanNumber() { return ReadInteger() != 0; }

    // "true" or "false" in any case, or a number (0 false, others true).
    bool ReadBooleanWord()
    {
        // Works on the whole line and does not skip blank ones as ReadToken does, so an empty line
        // here is an error.
        const QByteArray word = ReadLineBytes().trimmed();
        const QByteArray lower = word.toLower();
        if (lower == "true")
            return true;
        if (lower == "false")
            return false;
        bool ok = false;
        // The conversion also accepts words for infinity and not-a-number, hence the check for a
        // finite value.
        const double number = word.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            Fail(QStringLiteral("\"%1\" is not a Boolean.").arg(DecodeWindows1252(word)));
        return number != 0;
    }

    // Reads a count of days whose fraction is the time of day: 0.75 is 18:00. The blank that
    // FormatFileDateTime puts before values without a minus sign is skipped by ReadToken.
    TDateTime ReadDateTime()
    {
        int line = 0;
        const QByteArray token = ReadToken(64, line);
        bool ok = false;
        const double value = token.toDouble(&ok);
        // Days 1 January 1 to 31 December 9999: what a date can be.
        if (!ok || !std::isfinite(value) || value < -693593.0 || value >= 2958466.0)
            Fail(line, QStringLiteral("\"%1\" is not a date or time.").arg(DecodeWindows1252(token)));
        // The upper bound is exclusive, so every time of day on the last date is still accepted.
        return value;
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
    int m_line = 0; // lines consumed so far
};

// Keeps only hour and minute and sets the seconds given: a stored 18:30 becomes 18:30:00 with 0
// and 18:30:59 with 59.
TDateTime MinuteLimit(TDateTime value, int seconds)
{
    return TruncateToMinute(TimeOf(value)) + seconds * OneSecond;
}

// The later limit gets 59 seconds so that its minute belongs to the permitted span as a whole.
void ReadEdgeLimits(TDocumentReader &in, TSingleTimer &edge)
{
    edge.NotEarlierThan = MinuteLimit(in.ReadDateTime(), 0);
    edge.NotLaterThan = MinuteLimit(in.ReadDateTime(), 59);
}

// The sequence of reads is the format and must match WriteTimer; values come in pairs, On before
// Off. Fields the version lacks keep what the TX10Timer constructor gave them.
std::unique_ptr<TX10Timer> ReadTimer(TDocumentReader &in, int version, const IDeviceInfo *owner, int year)
{
    auto timer = std::make_unique<TX10Timer>(owner);
    // Both dates are moved into the year the caller passes, so the year stored in the file has no
    // effect.
    timer->FromDate = MoveDateIntoYear(in.ReadDateTime(), year);
    timer->ToDate = MoveDateIntoYear(in.ReadDateTime(), year);
    // The range is checked before the cast, so the enumeration never holds a value it does not
    // define. The same pattern guards the other narrowing casts in these readers.
    timer->On->TimeSetting = TTimeSetting(in.ReadInRange(0, 3, "time setting"));
    timer->Off->TimeSetting = TTimeSetting(in.ReadInRange(0, 3, "time setting"));
    timer->On->Time = TimeOf(in.ReadDateTime());
    timer->Off->Time = TimeOf(in.ReadDateTime());
    timer->On->Delay = TimeOf(in.ReadDateTime());
    timer->Off->Delay = TimeOf(in.ReadDateTime());
    timer->On->DelayDirection = std::uint8_t(in.ReadInRange(0, 1, "delay direction"));
    timer->Off->DelayDirection = std::uint8_t(in.ReadInRange(0, 1, "delay direction"));
    timer->BrightenFirst = in.ReadBooleanNumber();
    if (version >= 3)
        timer->Relative = in.ReadBooleanNumber();
    timer->DimLevel = std::int8_t(in.ReadInRange(-100, 100, "dim level"));
    timer->Days = std::uint8_t(in.ReadInRange(0, AllWeekdays, "weekday set"));
    timer->On->Multiple = in.ReadBooleanNumber();
    timer->Off->Multiple = in.ReadBooleanNumber();
    timer->On->Security = in.ReadBooleanNumber();
    timer->Off->Security = in.ReadBooleanNumber();
    // These two flags sit between the security flags and the edge limits. A version 1 or 2 file
    // goes straight on to the limits, so reading them there would shift everything that follows.
    if (version >= 3) {
        timer->On->StoreInInterface = in.ReadBooleanNumber();
        timer->Off->StoreInInterface = in.ReadBooleanNumber();
    }
    if (version >= 1) {
        ReadEdgeLimits(in, *timer->On);
        ReadEdgeLimits(in, *timer->Off);
    }
    return timer;
}

void ReadTimerList(TDocumentReader &in, int version, TTimerList &list, int year)
{
    // The bound is the one CheckListSizes applies before writing, so a document written here
    // passes.
    const int count = in.ReadInRange(0, MaxFileListCount, "timer count");
    list.Clear();
    for (int i = 0; i < count; ++i)
        list.Add(ReadTimer(in, version, list.Owner, year));
}

TMacroAction ReadAction(TDocumentReader &in, int version)
{
    TMacroAction action;
    const char letter = in.ReadCharacter();
    if (!IsValidHouseCode(letter))
        in.Fail(QStringLiteral("the house letter of an action is not \"A\" to \"P\"."));
    action.House = letter;
    action.Unit = TUnitCode(in.ReadInRange(FirstUnitCode, LastUnitCode, "unit code"));
    // The file holds a single unit for each action, so the set starts with just that one.
    action.Units = TUnitSet{action.Unit};
    action.Function = TX10Function(in.ReadInRange(0, FunctionCount - 1, "function code"));
    // Stands for files before version 2, which have no line for it; later versions overwrite it
    // below.
    action.ExtCode = TExtendedCode::PresetDimLevel;
    // In a version 1 file the function PresetDim1 therefore arrives as ExtendedCode with
    // PresetDimLevel, while from version 2 on PresetDim1 stays what it is.
    if (version < 2) {
        // Before extended codes had a line of their own a preset dim was function 10.
        if (action.Function == TX10Function::PresetDim1)
            action.Function = TX10Function::ExtendedCode;
    } else {
        action.ExtCode = TExtendedCode(in.ReadInRange(0, ExtendedCodeCount - 1, "extended code"));
    }
    action.Dims = TDimLevel(in.ReadInRange(0, 100, "dim value"));
    if (version >= 6)
        action.DimDuration = TDimDuration(in.ReadInRange(0, DimDurationCount - 1, "dim duration"));
    // The one flag of the format stored as a word; WriteMacro writes TRUE or FALSE for it.
    action.BrightenFirst = in.ReadBooleanWord();
    const TDateTime delay = in.ReadDateTime();
    // A delay counts whole minutes; more than a thousand days cannot be counted.
    if (delay < 0 || delay > 1000)
        in.Fail(QStringLiteral("the delay of an action is outside 0 to 1000 days."));
    action.SetDelay(delay);
    return action;
}

// The count stands before the flags but the actions follow them, so it is held until the flags are
// read. The flags present depend on the version: one up to version 3, two in version 4, three from
// version 5.
void ReadMacro(TDocumentReader &in, int version, TMacroActionList &macro)
{
    const int count = in.ReadInRange(0, MaxFileListCount, "action count");
    macro.OffIsOn = in.ReadBooleanNumber();
    if (version >= 4)
        macro.StoreInInterface = in.ReadBooleanNumber();
    if (version >= 5)
        macro.DirectMacroTrigger = in.ReadBooleanNumber();
    macro.Clear();
    for (int i = 0; i < count; ++i)
        macro.Add(ReadAction(in, version));
}

void ReadDevice(TDocumentReader &in, int version, THouse &house, TRoom &room, int year)
{
    // Noted now because creating the device can fail only after several more lines have been
    // consumed, and the message should point at the type.
    const int typeLine = in.Line() + 1;
    const int type = in.ReadInRange(0, UnitTypeCount - 1, "unit type");
    const QString caption = StripControlCharacters(in.ReadText());
    const char letter = in.ReadCharacter();
    const int letterLine = in.Line();
    if (!IsValidHouseCode(letter))
        in.Fail(QStringLiteral("the house letter of \"%1\" is not \"A\" to \"P\".").arg(caption));
    const int unit = in.ReadInRange(FirstUnitCode, LastUnitCode, "unit code");
    // Used for documents before version 6, which store no duration.
    TDimDuration dimDuration = TDimDuration::Seconds3_7;
    if (version >= 6)
        dimDuration = TDimDuration(in.ReadInRange(0, DimDurationCount - 1, "dim duration"));
    QString onPicture;
    QString offPicture;
    if (version >= 1) {
        onPicture = StripControlCharacters(in.ReadText());
        offPicture = StripControlCharacters(in.ReadText());
    }
    bool active = true;
    if (version >= 7)
        active = in.ReadBooleanNumber();

    const QString address = QString(QLatin1Char(letter)) + QString::number(unit);
    // Looks at the whole house, so it covers rooms present before the load too. Duplicates within
    // the document are found only because each device is registered before the next one is read.
    if (house.IsUsed(letter, TUnitCode(unit)))
        in.Fail(letterLine,
                QStringLiteral("the address %1 of \"%2\" is already used.").arg(address, caption));
    // A unit code the type does not allow is kept as stored: older documents hold such
    // addresses, and the device still works there.
    std::unique_ptr<TDevice> device = TDevice::CreateStored(house, TUnitType(type), letter, TUnitCode(unit));
    if (device == nullptr)
        in.Fail(typeLine, QStringLiteral("the device \"%1\" cannot be placed at %2.").arg(caption, address));
    device->SetCaption(caption);
    device->DimDuration = dimDuration;
    device->Active = active;
    // An empty line means no picture of its own was stored; the image then stays as the new device
    // has it.
    if (!onPicture.isEmpty())
        device->OnImage.SetFileName(onPicture);
    if (!offPicture.isEmpty())
        device->OffImage.SetFileName(offPicture);
    // Macro names are not in the file; they follow the caption, so this must come after
    // SetCaption.
    device->OnMacro->Name = device->Caption();
    device->OffMacro->Name = device->Caption();

    // The marker must match exactly, as only the line end has been removed; even a trailing blank
    // fails.
    if (in.ReadLineBytes() != "Begin functions")
        in.Fail(QStringLiteral("\"Begin functions\" was expected."));
    TFunctionSet optional;
    // The type was checked against UnitTypeCount above, which keeps this index inside the table.
    const TFunctionSet selectable = UnitTypeTable[std::size_t(type)].SelectableFunctions;
    // Without the end marker the loop still stops, because ReadLineBytes throws at the end of the
    // file.
    for (;;) {
        const QByteArray line = in.ReadLineBytes();
        if (line == "End functions")
            break;
        bool ok = false;
        const int code = line.trimmed().toInt(&ok);
        // Lines that are no number or name a function the type cannot choose are skipped.
        if (ok && code >= 0 && code < FunctionCount && selectable.Contains(TX10Function(code)))
            optional.Insert(TX10Function(code));
    }
    device->OptionalFunctions = optional;

    ReadTimerList(in, version, *device->Timers, year);
    ReadMacro(in, version, *device->OnMacro);
    ReadMacro(in, version, *device->OffMacro);
    // Comes after caption, address and optional functions are set, since the registry takes all of
    // them. The next line gives the device to the room, so from there on only `added` may be used.
    device->Register();
    TDevice *added = room.AddDevice(std::move(device));
    added->Layout();
    added->MacrosChanged();
    added->TimersChanged();
}

void ReadRoom(TDocumentReader &in, int version, THouse &house, int year)
{
    // The room joins the house before its devices are read, so a failure further down leaves it
    // half filled until ReadHouseDocument removes it.
    TRoom *room = house.AddRoom(StripControlCharacters(in.ReadText()));
    int line = 0;
    const int count = in.ReadInteger(line);
    if (count < 0)
        in.Fail(
            line,
            QStringLiteral("the device count %1 of room \"%2\" is negative.").arg(count).arg(room->Name()));
    // No capacity is taken from the count: a device needs lines of its own, so a false count meets
    // the end of the file (or the 256 addresses) long before memory runs short.
    for (int i = 0; i < count; ++i)
        ReadDevice(in, version, house, *room, year);
}

// ---- Writing ------------------------------------------------------------------------------------

class TDocumentWriter
{
public:
    QByteArray Data;

    void Text(const QString &text)
    {
        // Stripping also removes line breaks; one left in a caption would split it over two lines
        // and shift every later value.
        Data += EncodeWindows1252(StripControlCharacters(text));
        Data += "\r\n";
    }
    void Latin(const char *text)
    {
        Data += text;
        Data += "\r\n";
    }
    void Integer(long long value)
    {
        Data += QByteArray::number(value);
        Data += "\r\n";
    }
    void Boolean(bool value) { Integer(value ? 1 : 0); }
    void DateTime(TDateTime value)
    {
        Data += FormatFileDateTime(value);
        Data += "\r\n";
    }
};

void WriteEdgeLimits(TDocumentWriter &out, const TSingleTimer &edge)
{
    out.DateTime(edge.NotEarlierThan);
    out.DateTime(edge.NotLaterThan);
}

// Writes the newest layout without version checks: 24 lines for each timer, in the order ReadTimer
// expects.
void WriteTimer(TDocumentWriter &out, const TX10Timer &timer)
{
    out.DateTime(timer.FromDate);
    out.DateTime(timer.ToDate);
    out.Integer(int(timer.On->TimeSetting));
    out.Integer(int(timer.Off->TimeSetting));
    out.DateTime(timer.On->Time);
    out.DateTime(timer.Off->Time);
    out.DateTime(timer.On->Delay);
    out.DateTime(timer.Off->Delay);
    out.Integer(timer.On->DelayDirection);
    out.Integer(timer.Off->DelayDirection);
    out.Boolean(timer.BrightenFirst);
    out.Boolean(timer.Relative);
    out.Integer(timer.DimLevel);
    out.Integer(timer.Days);
    out.Boolean(timer.On->Multiple);
    out.Boolean(timer.Off->Multiple);
    out.Boolean(timer.On->Security);
    out.Boolean(timer.Off->Security);
    out.Boolean(timer.On->StoreInInterface);
    out.Boolean(timer.Off->StoreInInterface);
    WriteEdgeLimits(out, *timer.On);
    WriteEdgeLimits(out, *timer.Off);
}

void WriteMacro(TDocumentWriter &out, const TMacroActionList &macro)
{
    out.Integer(macro.Count());
    out.Boolean(macro.OffIsOn);
    out.Boolean(macro.StoreInInterface);
    out.Boolean(macro.DirectMacroTrigger);
    for (int i = 0; i < macro.Count(); ++i) {
        const TMacroAction &action = macro.GetAction(i);
        out.Data += action.House;
        out.Data += "\r\n";
        out.Integer(action.Unit);
        out.Integer(int(action.Function));
        out.Integer(int(action.ExtCode));
        out.Integer(action.Dims);
        out.Integer(int(action.DimDuration));
        out.Latin(action.BrightenFirst ? "TRUE" : "FALSE");
        out.DateTime(action.Delay());
    }
}

// Starts with the caption; the type line before it comes from WriteHouseDocument.
void WriteDevice(TDocumentWriter &out, const TDevice &device)
{
    out.Text(device.Caption());
    out.Data += device.House;
    out.Data += "\r\n";
    out.Integer(device.Unit);
    out.Integer(int(device.DimDuration));
    out.Text(device.OnImage.FileName);
    out.Text(device.OffImage.FileName);
    out.Boolean(device.Active);
    out.Latin("Begin functions");
    for (TX10Function function : device.OptionalFunctions)
        out.Integer(int(function));
    out.Latin("End functions");
    out.Integer(device.Timers->Count());
    for (int i = 0; i < device.Timers->Count(); ++i)
        WriteTimer(out, *device.Timers->GetTimer(i));
    WriteMacro(out, *device.OnMacro);
    WriteMacro(out, *device.OffMacro);
}

// The lists the format counts in one byte; "" when every list fits.
QString CheckListSizes(const THouse &house)
{
    for (const TDevice *device : house.Devices()) {
        const QString name = QStringLiteral("\"%1\" (%2%3)")
                                 .arg(device->Caption(), QString(QLatin1Char(device->House)))
                                 .arg(device->Unit);
        // A list of exactly MaxFileListCount entries still passes. Refusing here matters because
        // the readers reject a higher count, and the saved document could not be opened again.
        if (device->Timers->Count() > MaxFileListCount)
            return QStringLiteral("The device %1 has %2 timers; a document holds at most %3.")
                .arg(name)
                .arg(device->Timers->Count())
                .arg(MaxFileListCount);
        for (const TMacroActionList *macro : {device->OnMacro.get(), device->OffMacro.get()}) {
            if (macro->Count() > MaxFileListCount)
                return QStringLiteral("A macro of the device %1 has %2 actions; a document holds at most %3.")
                    .arg(name)
                    .arg(macro->Count())
                    .arg(MaxFileListCount);
        }
    }
    return {};
}

} // namespace

// Goes by code points, not UTF-16 units, so a character stored as a surrogate pair becomes one
// question mark, not two.
QByteArray EncodeWindows1252(QStringView text)
{
    QByteArray result;
    result.reserve(text.size());
    for (char32_t c : text.toUcs4())
        result += EncodeCodePoint(c);
    return result;
}

// Cannot fail: every byte gives exactly one character, and one without an entry in the table keeps
// its number as code point.
QString DecodeWindows1252(QByteArrayView bytes)
{
    QString result;
    result.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = quint8(b);
        if (u >= 0x80 && u < 0xA0 && HighControlBlock[u - 0x80] != 0)
            result += QChar(HighControlBlock[u - 0x80]);
        else
            result += QChar(u);
    }
    return result;
}

// The category takes in U+0080 to U+009F besides tabs and line ends, so bytes that Windows-1252
// leaves unassigned vanish from captions and names as well.
QString StripControlCharacters(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c.category() != QChar::Other_Control)
            result += c;
    }
    return result;
}

// Writes 15 significant digits and a four-digit exponent: 45000.5 becomes "
// 4.50005000000000E+0004".
QByteArray FormatFileDateTime(TDateTime value)
{
    // Infinity and not-a-number would print without an "E", leaving the search below with a null
    // pointer, and ReadDateTime would not accept them.
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14E", std::fabs(value));
    // buffer: "d.ddddddddddddddE+xx"; the exponent takes four digits here.
    const char *e = std::strchr(buffer, 'E');
    const int exponent = std::atoi(e + 1);
    // The buffer holds the absolute value, so the sign is added here; a blank takes its place
    // otherwise.
    QByteArray result(value < 0 ? "-" : " ");
    result.append(buffer, e - buffer);
    result += 'E';
    result += exponent < 0 ? '-' : '+';
    result += QByteArray::number(std::abs(exponent)).rightJustified(4, '0');
    return result;
}

// The caller's `document` is replaced only on success; after a refusal it is as it was.
THouseFileResult WriteHouseDocument(const THouse &house, QByteArray &document)
{
    THouseFileResult result;
    result.Version = HouseFileVersion;
    result.Error = CheckListSizes(house);
    if (!result.Error.isEmpty())
        return result;
    TDocumentWriter out;
    // Room for the whole document at once: growing a large array step by step costs more than
    // writing it.
    qsizetype estimate = 64;
    // Follows the line counts of the format: 24 lines for a timer and 8 for an action, at about 24
    // bytes each. A device with two timers and three actions gives 256 + 1152 + 576 = 1984. A low
    // guess costs only time, as the array still grows.
    for (const TDevice *device : house.Devices())
        estimate += 256 + device->Timers->Count() * 24 * 24 +
                    (device->OnMacro->Count() + device->OffMacro->Count()) * 8 * 24;
    out.Data.reserve(estimate);
    // Written as fixed text, apart from HouseFileVersion in the result, so a new format version
    // has to change both.
    out.Latin("Version: 7");
    out.Integer(house.RoomCount());
    for (int r = 0; r < house.RoomCount(); ++r) {
        const TRoom &room = *house.Room(r);
        out.Text(room.Name());
        out.Integer(room.Count());
        for (int d = 0; d < room.Count(); ++d) {
            const TDevice &device = *room.GetDevice(d);
            out.Integer(device.DeviceType);
            WriteDevice(out, device);
        }
    }
    document = std::move(out.Data);
    result.Ok = true;
    return result;
}

// Adds the document's rooms after those already in the house and does not clear it; a caller that
// wants a replacement empties the house first.
THouseFileResult ReadHouseDocument(THouse &house, const QByteArray &document)
{
    THouseFileResult result;
    const int roomsBefore = house.RoomCount();
    TDocumentReader in(document);
    try {
        const QByteArray first = in.ReadLineBytes();
        int rooms = 0;
        if (first.startsWith("Version: ")) {
            bool ok = false;
            // The prefix is nine characters long, blank included, so "Version: 7" leaves "7".
            const int version = first.mid(9).trimmed().toInt(&ok);
            if (!ok || version < 0 || version > 255)
                in.Fail(1, QStringLiteral("\"%1\" is no file version.").arg(DecodeWindows1252(first.mid(9))));
            // Versions after 7 are read by the rules of 7.
            result.Version = version;
            int line = 0;
            rooms = in.ReadInteger(line);
            if (rooms < 0)
                in.Fail(line, QStringLiteral("the room count %1 is negative.").arg(rooms));
        } else {
            // Before the version line the first line was the room count.
            bool ok = false;
            rooms = first.trimmed().toInt(&ok);
            if (!ok || rooms < 0)
                in.Fail(1, QStringLiteral("\"%1\" is no room count.").arg(DecodeWindows1252(first)));
        }
        AddToLog(QStringLiteral("File version: ") + QString::number(result.Version));
        // Taken once for the whole document, so all timer dates land in the same year even if the
        // year turns during the load.
        const int year = ToQDate(Today()).year();
        for (int r = 0; r < rooms; ++r)
            ReadRoom(in, result.Version, house, year);
        // A document without rooms still leaves the house with one, under the default name of
        // AddRoom.
        if (rooms == 0)
            house.AddRoom();
        result.Ok = true;
    } catch (const TReadError &error) {
        result.Error = AtLine(error.Line, error.Reason);
        // New rooms were appended, so removing from the end takes away just those and leaves
        // earlier rooms alone. Other kinds of exception are not caught and would skip this.
        while (house.RoomCount() > roomsBefore)
            house.RemoveRoom(house.RoomCount() - 1);
    }
    return result;
}

// The document is built completely in memory first, so a house that fails the size check never
// touches the file.
THouseFileResult SaveHouseFile(const THouse &house, const QString &fileName)
{
    QByteArray document;
    THouseFileResult result = WriteHouseDocument(house, document);
    if (!result.Ok)
        return result;
    // Ok so far means only that the document was built; it is set again once the file is written.
    result.Ok = false;
    // A short document must never replace the good one.
    QString reason;
    if (!WriteWholeFile(fileName, document, &reason)) {
        result.Error = QStringLiteral("%1 cannot be written: %2").arg(fileName, reason);
        return result;
    }
    result.Ok = true;
    return result;
}

THouseFileResult LoadHouseFile(THouse &house, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        THouseFileResult result;
        result.Error = QStringLiteral("%1 cannot be read: %2").arg(fileName, file.errorString());
        return result;
    }
    return ReadHouseDocument(house, file.readAll());
}

} // namespace lumidor
