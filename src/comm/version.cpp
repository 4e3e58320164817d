#include "comm/version.h"

#include <QStringList>

#ifndef LUMIDOR_VERSION
#define LUMIDOR_VERSION ""
#endif
// The build kind's flags (see TVersionFlag); a release build has none.
#ifndef LUMIDOR_VERSION_FLAGS
#define LUMIDOR_VERSION_FLAGS 0u
#endif

namespace lumidor {

QString BuildKindSuffix(unsigned flags)
{
    QString suffix;
    if (flags & VersionFlagDebug)
        suffix = QStringLiteral(" debug");
    if (flags & VersionFlagPreRelease)
        suffix = QStringLiteral(" beta");
    if (flags & VersionFlagPrivate)
        suffix = QStringLiteral(" private");
    if (flags & VersionFlagSpecial)
        suffix = QStringLiteral(" special");
    return suffix;
}

TVersionTexts MakeVersionTexts(const QString &version, unsigned flags)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    if (version.trimmed().isEmpty() || parts.size() > 4)
        return {};
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        if (i >= parts.size()) {
            numbers.append(QStringLiteral("0"));
            continue;
        }
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        if (!ok || n > 0xFFFF)
            return {};
        numbers.append(QString::number(n));
    }
    TVersionTexts texts;
    texts.Version = numbers.join(QLatin1Char('.'));
    const QString suffix = BuildKindSuffix(flags);
    texts.VersionWithKind = texts.Version + suffix;
    texts.DisplayVersion =
        suffix.isEmpty() ? numbers.mid(0, 3).join(QLatin1Char('.')) : texts.VersionWithKind;
    return texts;
}

TVersionTexts ProgramVersion()
{
    return MakeVersionTexts(QStringLiteral(LUMIDOR_VERSION), LUMIDOR_VERSION_FLAGS);
}

bool IsDebugVersion()
{
    return ProgramVersion().DisplayVersion.endsWith(QLatin1String(" debug"));
}

QString ProgramTitle()
{
    return QStringLiteral("Lumidor");
}

QString ProgramTitleAndVersion()
{
    return ProgramTitle() + QLatin1Char(' ') + ProgramVersion().VersionWithKind;
}

} // namespace lumidor
