#include "house/my_sun_time.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"

namespace lumidor {

TMySunTime::TMySunTime()
{
    ReadLocation();
}

TMySunTime::TMySunTime(const TThreadRegistryIniFile &settings)
{
    ReadLocation(settings);
}

void TMySunTime::ReadLocation()
{
    ReadLocation(Settings());
}

void TMySunTime::ReadLocation(const TThreadRegistryIniFile &settings)
{
    namespace K = keys::Location;
    const auto read = [&settings](QLatin1String ident) { return settings.ReadInteger(K::Section, ident, 0); };

    TSunAngle latitude;
    latitude.Degrees = read(K::LatitudeDegrees);
    latitude.Minutes = read(K::LatitudeMinutes);
    latitude.Seconds = read(K::LatitudeSeconds);
    latitude.Direction = read(K::LatitudeDirection) == 1 ? TCompassDirection::South : TCompassDirection::North;

    TSunAngle longitude;
    longitude.Degrees = read(K::LongitudeDegrees);
    longitude.Minutes = read(K::LongitudeMinutes);
    longitude.Seconds = read(K::LongitudeSeconds);
    longitude.Direction = read(K::LongitudeDirection) == 1 ? TCompassDirection::East : TCompassDirection::West;

    SetLatitude(latitude);
    SetLongitude(longitude);
    SetUseSysTimeZone(false);
}

} // namespace lumidor
