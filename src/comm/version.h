#pragma once

#include <QString>

namespace lumidor {

// Build-kind flags of a program version; when several are set the last in this order wins.
enum TVersionFlag : unsigned
{
    VersionFlagDebug = 1,
    VersionFlagPreRelease = 2,
    VersionFlagPrivate = 8,
    VersionFlagSpecial = 32,
};

// The three forms of a version number a.b.c.d.
struct TVersionTexts
{
    QString Version;         // "a.b.c.d"
    QString VersionWithKind; // Version + the build-kind suffix (" debug", " beta", ...)
    QString DisplayVersion;  // "a.b.c" for a release, else VersionWithKind
};

// " debug", " beta", " private", " special" or "" (a release) for the flags.
QString BuildKindSuffix(unsigned flags);

// The texts for a version "a.b.c.d" (missing parts count as 0) and build-kind flags; all empty
// when the version is empty or not numeric.
TVersionTexts MakeVersionTexts(const QString &version, unsigned flags);

// The running program's version: the build's project version, with the flags of this build
// kind (none for a release).
TVersionTexts ProgramVersion();

// Whether this is a debug build: the debug flag is its only build-kind flag.
bool IsDebugVersion();

// The program's name.
QString ProgramTitle();

// "Lumidor a.b.c.d" plus the build-kind suffix: the first line of every log header.
QString ProgramTitleAndVersion();

} // namespace lumidor
