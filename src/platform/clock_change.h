#pragma once

// Tells the program when the wall clock is set or the computer's time zone changes: the
// kernel cancels a real-time timerfd armed with TFD_TIMER_CANCEL_ON_SET whenever the clock is
// set, and the time zone lives in a file that is replaced when it changes.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace lumidor {

// Main thread.
class IClockChanges
{
public:
    virtual ~IClockChanges() = default;
    // Once per change of the wall clock or of the time zone.
    std::function<void()> OnClockChanged;
};

class TClockChangeWatcher final : public QObject, public IClockChanges
{
    Q_OBJECT

public:
    // `zoneFile`: the file that names the time zone (tests give one of their own).
    explicit TClockChangeWatcher(QString zoneFile = QStringLiteral("/etc/localtime"));
    ~TClockChangeWatcher() override;

    // True when the kernel timer is armed (the clock is watched).
    bool WatchingClock() const { return m_fd >= 0; }

private:
    bool Arm();
    void ClockTimerReady();
    void ZoneFileChanged();
    void Changed();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_zoneFile;
    QString m_zoneTarget;
    QFileSystemWatcher m_watcher;
};

} // namespace lumidor
