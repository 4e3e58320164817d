#pragma once

#include "house/sun_time.h"

namespace lumidor {

class TThreadRegistryIniFile;

// The program's one sun-time object: the sun component at the user's location (section
// "Location" of the settings), answering in universal time. Every user converts the answers
// to local or standard time itself. The main window creates it and calls ReadLocation again
// when the options change.
class TMySunTime : public TSunTime
{
public:
    // Reads the location from the process-wide settings.
    TMySunTime();
    // Reads the location from `settings`.
    explicit TMySunTime(const TThreadRegistryIniFile &settings);

    // Reads the eight location settings into Latitude and Longitude and switches
    // UseSysTimeZone off. A direction of 1 is south (east); any other value north (west).
    void ReadLocation();
    void ReadLocation(const TThreadRegistryIniFile &settings);
};

} // namespace lumidor
