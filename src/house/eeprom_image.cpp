#include "house/eeprom_image.h"

#include <algorithm>

namespace lumidor {

namespace {

bool Put(TImageBuffer &image, int &position, int value)
{
    if (position < 0 || position >= InterfaceMemorySize || value < 0 || value > 255)
        return false;
    image[std::size_t(position++)] = std::uint8_t(value);
    return true;
}

// Day of the year minus one, 0 to 365.
int DayIndex(TDateTime date)
{
    return DayOfTheYear(date) - 1;
}

int FunctionCodeOf(const TMacroAction &action)
{
    return int(SentFunction(action.Function));
}

int CappedDelay(const TMacroAction &action)
{
    return std::min(action.DelayMinutes(), MaxStoredDelay);
}

} // namespace

bool IsStorableAction(const TMacroAction &action)
{
    if (action.Function == TX10Function::AllUnitsOn || int(action.Function) > int(TX10Function::Execute))
        return false;
    if (action.Function == TX10Function::ExtendedCode && int(action.ExtCode) >= ExtendedCodeCount)
        return false;
    return IsValidHouseCode(action.House);
}

bool IsStorableMacro(const TMacroActionList &macro)
{
    for (int i = 0; i < macro.Count(); ++i) {
        if (!IsStorableAction(macro.GetAction(i)))
            return false;
    }
    return true;
}

bool EncodeTimerRecord(const TX10Timer &timer, int onAddress, int offAddress, TImageBuffer &image,
                       int &position)
{
    if (position + 9 > InterfaceMemorySize)
        return false;
    const bool onSet = timer.On->IsSet();
    // A record needs one edge: one without any is written as if its Off edge were set.
    const bool offSet = timer.Off->IsSet() || !onSet;
    const int onMinute = onSet ? MinuteOfTheDay(timer.On->Time) : 0;
    const int offMinute = offSet ? MinuteOfTheDay(timer.Off->Time) : 0;
    const int from = DayIndex(timer.FromDate), to = DayIndex(timer.ToDate);
    if (!onSet)
        onAddress = 0;
    if (!offSet)
        offAddress = 0;
    if (onAddress < 0 || onAddress > 0x7FF || offAddress < 0 || offAddress > 0x7FF)
        return false;
    const int bytes[9] = {
        timer.Days & AllWeekdays,
        from & 0xFF,
        to & 0xFF,
        ((onSet ? onMinute / 120 : 15) << 4) | (offSet ? offMinute / 120 : 15),
        ((from >> 8) & 1) << 7 | (onSet ? onMinute % 120 : 127),
        ((to >> 8) & 1) << 7 | (offSet ? offMinute % 120 : 127),
        (timer.On->Security ? 0x80 : 0) | ((onAddress >> 8) & 7) << 4 | (timer.Off->Security ? 0x08 : 0) |
            ((offAddress >> 8) & 7),
        onAddress & 0xFF,
        offAddress & 0xFF,
    };
    for (int b : bytes) {
        if (!Put(image, position, b))
            return false;
    }
    return true;
}

bool EncodeInitiatorRecord(const TInitiator &initiator, int macroAddress, bool isStart, int index,
                           TImageBuffer &image, int &position)
{
    if (position + 3 > InterfaceMemorySize || macroAddress < 0 || macroAddress > 0xFFF ||
        !IsValidHouseCode(initiator.House))
        return false;
    const int slot = std::clamp(index, 1, 7);
    return Put(image, position, HouseCodeToX10(initiator.House) << 4 | UnitCodeToX10(initiator.Unit)) &&
           Put(image, position, (isStart ? 0x80 : 0) | slot << 4 | ((macroAddress >> 8) & 0x0F)) &&
           Put(image, position, macroAddress & 0xFF);
}

bool EncodeAction(TMacroAction &action, TImageBuffer &image, int &position)
{
    if (!IsStorableAction(action))
        return false;
    const int house = HouseCodeToX10(action.House);
    const int function = FunctionCodeOf(action);
    if (action.Function == TX10Function::ExtendedCode) {
        const TExtendedBytes bytes =
            ExtendedCodeBytes(action.ExtCode, action.Dims, action.DimDuration).value_or(TExtendedBytes{});
        const int data = bytes.Data;
        const int command = bytes.Command;
        if (position + 6 > InterfaceMemorySize)
            return false;
        return Put(image, position, house << 4 | 7) && Put(image, position, 0) && Put(image, position, 0) &&
               Put(image, position, UnitCodeToX10(action.Unit)) && Put(image, position, data) &&
               Put(image, position, command);
    }
    const bool dims = function == int(TX10Function::Dim) || function == int(TX10Function::Bright);
    if (position + (dims ? 4 : 3) > InterfaceMemorySize)
        return false;
    int mask = 0;
    const bool houseWide = function == int(TX10Function::AllUnitsOff) ||
                           function == int(TX10Function::AllLightsOn) ||
                           function == int(TX10Function::AllLightsOff);
    if (!houseWide) {
        if (action.Units.Empty())
            action.Units = TUnitSet{action.Unit};
        for (TUnitCode u = FirstUnitCode; u <= LastUnitCode; ++u) {
            if (action.Units.Contains(u))
                mask |= 1 << UnitCodeToX10(u);
        }
    }
    if (!(Put(image, position, house << 4 | function) && Put(image, position, mask >> 8) &&
          Put(image, position, mask & 0xFF)))
        return false;
    if (!dims)
        return true;
    const bool brighten = action.BrightenFirst && function == int(TX10Function::Dim);
    return Put(image, position, std::min<int>(action.Dims, 100) * 22 / 100 + (brighten ? 0x80 : 0));
}

bool EncodeMacro(TMacroActionList &macro, TImageBuffer &image, int &position)
{
    if (macro.IsEmpty())
        return Put(image, position, 0) && Put(image, position, 0);
    int i = 0;
    while (i < macro.Count()) {
        // A group: its opening action and every zero-delay action after it.
        int end = i + 1;
        while (end < macro.Count() && macro.GetAction(end).DelayMinutes() == 0)
            ++end;
        const int groupAddress = position;
        if (end - i > 255)
            return false;
        if (!Put(image, position, CappedDelay(macro.GetAction(i))) || !Put(image, position, end - i))
            return false;
        for (int k = i; k < end; ++k) {
            TMacroAction &action = macro.GetAction(k);
            action.GroupAddress = std::uint16_t(groupAddress);
            if (!EncodeAction(action, image, position))
                return false;
        }
        i = end;
    }
    return true;
}

int WriteImage(const std::vector<const TX10Timer *> &timers, const TMacroList &macros,
               const TEdgeMacroLookup &macroOfEdge, TImageBuffer &image)
{
    image.fill(0);
    const int t = int(timers.size());
    const int m = InitiatorTableOffset(t);
    int p = 0;
    if (!Put(image, p, (m >> 8) & 0xFF) || !Put(image, p, m & 0xFF) || m > InterfaceMemorySize)
        return FullImageSize;
    int k = 0;
    for (int i = 0; i < macros.Count(); ++i)
        k += macros.GetMacro(i)->StartInitiators.Count() + macros.GetMacro(i)->StopInitiators.Count();
    if (k > 255)
        return FullImageSize;
    int d = m + 3 * k + 2;
    int initiator = m;
    for (int i = 0; i < macros.Count(); ++i) {
        TMacroActionList &macro = *macros.GetMacro(i);
        if (d >= InterfaceMemorySize)
            return FullImageSize;
        macro.ImageAddress = std::uint16_t(d);
        if (!EncodeMacro(macro, image, d))
            return FullImageSize;
        if (i + 1 < macros.Count()) {
            const TMacroActionList &next = *macros.GetMacro(i + 1);
            if (!next.IsEmpty() && next.GetAction(0).DelayMinutes() >= 1 && !Put(image, d, 0))
                return FullImageSize;
        }
        const int starts = macro.StartInitiators.Count();
        for (int s = 0; s < starts; ++s) {
            if (!EncodeInitiatorRecord(macro.StartInitiators.GetInitiator(s), macro.ImageAddress, true, s + 1,
                                       image, initiator))
                return FullImageSize;
        }
        for (int s = 0; s < macro.StopInitiators.Count(); ++s) {
            if (!EncodeInitiatorRecord(macro.StopInitiators.GetInitiator(s), macro.ImageAddress, false,
                                       starts + s + 1, image, initiator))
                return FullImageSize;
        }
    }
    const auto address = [&macroOfEdge](const TSingleTimer &edge) {
        const TMacroActionList *macro = edge.IsSet() ? macroOfEdge(&edge) : nullptr;
        return macro ? int(macro->ImageAddress) : 0;
    };
    for (const TX10Timer *timer : timers) {
        if (!EncodeTimerRecord(*timer, address(*timer->On), address(*timer->Off), image, p))
            return FullImageSize;
    }
    if (!Put(image, p, 0xFF) || !Put(image, initiator, 0xFF) || !Put(image, initiator, 0xFF) ||
        !Put(image, d, 0))
        return FullImageSize;
    return d;
}

QStringList DecodedImageLines(const std::vector<const TX10Timer *> &timers, const TMacroList &macros,
                              const TEdgeMacroLookup &macroOfEdge)
{
    QStringList lines;
    const auto address = [&macroOfEdge](const TSingleTimer &edge) {
        const TMacroActionList *macro = macroOfEdge(&edge);
        return QString::number(macro ? macro->ImageAddress : 0);
    };
    for (const TX10Timer *timer : timers) {
        timer->Describe(lines);
        if (timer->On->IsSet())
            lines.append(QStringLiteral("On Address: ") + address(*timer->On));
        if (timer->Off->IsSet())
            lines.append(QStringLiteral("Off Address: ") + address(*timer->Off));
        lines.append(QString());
    }
    for (int i = 0; i < macros.Count(); ++i) {
        macros.GetMacro(i)->DescribeInitiators(lines);
        macros.GetMacro(i)->DescribeActions(lines);
        lines.append(QString());
    }
    if (!lines.isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace lumidor
