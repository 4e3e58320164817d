#include "comm/settings_keys.h"

namespace lumidor::keys {

TSetting<bool, QString> Continents::Chosen(TContinent continent)
{
    return {Section, ContinentName(continent), true};
}

TSetting<QString, QString> Recent::Entry(const QString &section, int position)
{
    return {section, QStringLiteral("MRU") + QString::number(position), QLatin1String{""}};
}

namespace {

void AddBounds(std::vector<TAnySetting> &all, const TWindowBoundsSettings &bounds)
{
    all.insert(all.end(), {bounds.Top, bounds.Left, bounds.Height, bounds.Width});
}

void AddPlace(std::vector<TAnySetting> &all, const TWindowPlaceSettings &place)
{
    all.insert(all.end(), {place.Top, place.Left});
}

std::vector<TAnySetting> MakeAllSettings()
{
    std::vector<TAnySetting> all{
        Logging::SaveLogToFile,
        Logging::DetailedLogging,

        LogWindow::AutoScroll,
        LogWindow::Snap,
        LogWindow::SnappedWidth,

        Location::LatitudeDirection,
        Location::LatitudeDegrees,
        Location::LatitudeMinutes,
        Location::LatitudeSeconds,
        Location::LongitudeDirection,
        Location::LongitudeDegrees,
        Location::LongitudeMinutes,
        Location::LongitudeSeconds,

        Passwords::ClientPassword,
        Passwords::ServerPassword,
        Passwords::WebPassword,

        Controller::ActiveHousecode,
        Controller::Server,
        Controller::ShowTrayUpdates,
        Controller::IncludeTimestamp,
        Controller::TextToSpeechUpdates,
        Controller::TextToSpeechCommands,
        Controller::SpeakOutUnitNames,
        Controller::HailRequest,
        Controller::HailAcknowledge,
        Controller::LastEepromDownload,

        Tweaks::TimeoutTweak,
        Tweaks::IgnoreBreakFrameTweak,
        Tweaks::TM13StatusTweak,
        Tweaks::LocalUpdateTweak,
        Tweaks::ShutterOnTweak,
        Tweaks::EmulationDimMemoryTweak,
        Tweaks::AllowMacroAddressesInMacro,
        Tweaks::DimStep,

        Scripting::Script,

        WebServer::Enabled,
        WebServer::Port,
        WebServer::UserName,

        Network::ServerPort,
        Network::ClientPort,
        Network::IPAddress,

        Desktop::FileTypeRegistered,
        Desktop::Color,
        Desktop::LastOpenedFile,
        Desktop::BatteriesPlacedOn,

        Startup::StartMinimized,
        Startup::CheckForUpdates,

        Speech::SpeechRecognition,
        Speech::SpeechRecognitionExclusive,
        Speech::Voice,

        MainWindow::Logging,
        MainWindow::SerialRing,
        MainWindow::ShowStatusbar,
        MainWindow::ShowToolbar,
        MainWindow::ShowDevicebar,
        MainWindow::ShowRoombar,
        MainWindow::Width,
        MainWindow::Height,

        Colors::TextDefault,
        Colors::BackgroundOn,
        Colors::TextOn,
        Colors::BackgroundOff,
        Colors::TextOff,
        Colors::CustomColors,

        WakeOnLan::Mac,
        WakeOnLan::Port,
        WakeOnLan::Broadcast,

        Window::MinimizeToTray,
        Window::MinimizeOnClose,
        Window::AutoAdjustTime,

        Interface::Kind,
        Interface::ComPort,
        Interface::OldKind,

        Eeprom::OptimizationLevel,

        Relay::PowerUpTimeout,
        Relay::PowerDownTimeout,

        Recent::Entry(Recent::Section, 1),
    };
    AddBounds(all, LogWindow::Bounds);
    AddBounds(all, SunRiseSet::Bounds);
    AddBounds(all, TimerOverview::Bounds);
    AddPlace(all, NetworkConnections::Place);
    AddPlace(all, Statistics::Place);
    AddPlace(all, MainWindow::Place);
    for (int c = 0; c < ContinentCount; ++c)
        all.emplace_back(Continents::Chosen(TContinent(c)));
    return all;
}

} // namespace

const std::vector<TAnySetting> &AllSettings()
{
    static const std::vector<TAnySetting> all = MakeAllSettings();
    return all;
}

} // namespace lumidor::keys
