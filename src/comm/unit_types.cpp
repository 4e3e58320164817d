#include "comm/unit_types.h"

#include <array>

namespace lumidor {

namespace {

// The model names, in the order of UnitTypeTable.
constexpr std::array<const char16_t *, UnitTypeCount> UnitTypeNames{
    u"AD10",
    u"AM12",
    u"AM12W",
    u"AW10",
    u"AW12",
    u"AWM2",
    u"LD11",
    u"LM12",
    u"LM12W",
    u"LM15",
    u"LW11",
    u"LW12",
    u"LWM1",
    u"Macro",
    u"SW10",
    u"TM13",
    u"UM7206 continuous",
    u"Media Player",
    u"SWM1P",
    u"AWM2P",
    u"LM465",
    u"LM14A",
    u"LM15A",
    u"AM486",
    u"AM466",
    u"AM14A",
    u"HD243",
    u"HD245",
    u"SR227",
    u"Leviton 6280",
    u"Leviton 6227",
    u"Leviton 220V",
    u"WS467",
    u"WS477",
    u"Leviton 6381",
    u"Leviton 6383",
    u"Leviton 6291",
    u"Leviton 6371",
    u"Leviton 6293",
    u"Leviton 6381U",
    u"PCS X-10 Smart Switch",
    u"UM506 continuous",
    u"LM465 (new)",
    u"WS467 (new)",
    u"Shut Down",
    u"Sleep",
    u"Restart",
    u"Hibernate",
    u"S2026",
    u"S2027",
    u"S4022",
    u"SW12",
    u"UM506 pulse",
    u"UM7206 pulse",
    u"AD11",
    u"AMM31",
    u"AMM32",
    u"LMM21",
    u"LMM22",
    u"LMM31",
    u"LMM32",
    u"SMM31",
    u"TM751",
    u"RR501",
};

} // namespace

QString UnitTypeName(int type)
{
    if (!IsValidUnitType(type))
        return QStringLiteral("Unknown unit type");
    return QString::fromUtf16(UnitTypeNames[static_cast<std::size_t>(type)]);
}

std::optional<TUnitType> TryUnitTypeFromName(QStringView name)
{
    for (int type = 0; type < UnitTypeCount; ++type) {
        if (name == QStringView(UnitTypeNames[static_cast<std::size_t>(type)]))
            return static_cast<TUnitType>(type);
    }
    return std::nullopt;
}

} // namespace lumidor
