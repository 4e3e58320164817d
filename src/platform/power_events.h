#pragma once

// What the power manager tells the program about sleep, and the two holds the program takes
// with it: a short delay of the sleep while the program gets ready for it, and a block of the
// idle sleep while computer-side macros run.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace lumidor {

// A hold taken with the power manager; it ends when the descriptor is closed.
class TInhibitLock
{
public:
    TInhibitLock() = default;
    explicit TInhibitLock(int fd) : m_fd(fd) {}
    ~TInhibitLock() { Release(); }
    TInhibitLock(TInhibitLock &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    TInhibitLock &operator=(TInhibitLock &&other) noexcept;
    TInhibitLock(const TInhibitLock &) = delete;
    TInhibitLock &operator=(const TInhibitLock &) = delete;

    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
};

// Sleep notifications and the sleep delay. Main thread.
class IPowerEvents
{
public:
    virtual ~IPowerEvents() = default;
    // True just before the computer goes to sleep, false once it has woken up.
    std::function<void(bool goingToSleep)> OnPrepareForSleep;
    // Holds the next sleep back until ReleaseSleepDelay (the power manager waits a few seconds
    // at most); true when the hold is held afterwards.
    virtual bool TakeSleepDelay() = 0;
    virtual void ReleaseSleepDelay() = 0;
    virtual bool SleepDelayHeld() const = 0;
};

// The request to stay awake while computer-side macros run. Main thread.
class IKeepAwake
{
public:
    virtual ~IKeepAwake() = default;
    // Asks the computer not to go to sleep on its own; true when the power manager agreed.
    virtual bool Request() = 0;
    // Lets the computer sleep on its own again; true when there was a request to end.
    virtual bool Release() = 0;
};

// Inhibit(what, who, why, mode) on logind: the hold, or an empty lock when refused (`error`, when
// given, gets the reason).
TInhibitLock LogindInhibit(QDBusConnection &bus, const QString &what, const QString &why, const QString &mode,
                           int timeoutMs, QString *error = nullptr);

inline constexpr int kLogindTimeoutMs = 10000;
inline const QString kLogindWho = QStringLiteral("Lumidor");

// Sleep notifications through systemd-logind (org.freedesktop.login1.Manager): the
// PrepareForSleep signal and a "sleep" delay inhibitor.
class TLogindPowerEvents final : public QObject, public IPowerEvents
{
    Q_OBJECT

public:
    static inline const QString SleepWhy = QStringLiteral("Suspending communication with the interface");

    explicit TLogindPowerEvents(QDBusConnection bus, int timeoutMs = kLogindTimeoutMs);
    ~TLogindPowerEvents() override;

    // True when the signal is subscribed (the bus answered).
    bool Watching() const { return m_watching; }

    bool TakeSleepDelay() override;
    void ReleaseSleepDelay() override;
    bool SleepDelayHeld() const override { return m_sleepDelay.Held(); }

private Q_SLOTS:
    void PrepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    bool m_watching = false;
    TInhibitLock m_sleepDelay;
};

// Keep-awake through an "idle" block inhibitor of systemd-logind.
class TLogindKeepAwake final : public IKeepAwake
{
public:
    static inline const QString IdleWhy = QStringLiteral("PC macro is running");

    explicit TLogindKeepAwake(QDBusConnection bus, int timeoutMs = kLogindTimeoutMs);

    bool Request() override;
    bool Release() override;

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    TInhibitLock m_idleBlock;
};

// Logind on the system bus, or on the bus that LUMIDOR_LOGIND_BUS_ADDRESS names (see power.h).
std::unique_ptr<TLogindPowerEvents> CreateLogindPowerEvents();
std::unique_ptr<TLogindKeepAwake> CreateLogindKeepAwake();

} // namespace lumidor
