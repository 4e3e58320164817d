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
    // Direction 1 names the second direction; any other value the first (the default).
    const auto read = [&settings](const TSetting<int> &degrees, const TSetting<int> &minutes,
                                  const TSetting<int> &seconds, const TSetting<int> &direction,
                                  TCompassDirection zero, TCompassDirection one) {
        TSunAngle angle;
        angle.Degrees = settings.Read(degrees);
        angle.Minutes = settings.Read(minutes);
        angle.Seconds = settings.Read(seconds);
        angle.Direction = settings.Read(direction) == 1 ? one : zero;
        return angle;
    };
    SetLatitude(read(K::LatitudeDegrees, K::LatitudeMinutes, K::LatitudeSeconds, K::LatitudeDirection,
                     TCompassDirection::North, TCompassDirection::South));
    SetLongitude(read(K::LongitudeDegrees, K::LongitudeMinutes, K::LongitudeSeconds, K::LongitudeDirection,
                      TCompassDirection::West, TCompassDirection::East));
    SetUseSysTimeZone(false);
}

} // namespace lumidor
