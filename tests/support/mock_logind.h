#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace lumidor::test {

// A mock systemd-logind (python3-dbusmock's logind template) on the test's private session
// bus. While it lives, LUMIDOR_LOGIND_BUS_ADDRESS points logind calls at that bus, so no
// test ever reaches the real logind. The constructor throws lumidor::Exception when the mock
// cannot be started: a test that needs it fails instead of skipping.
class TMockLogind
{
public:
    TMockLogind();
    ~TMockLogind();
    TMockLogind(const TMockLogind &) = delete;
    TMockLogind &operator=(const TMockLogind &) = delete;

    // Every call the mock received since the last ClearCalls, as the method name followed by
    // its arguments, e.g. "PowerOff false" or "CanPowerOff".
    QStringList Calls() const;
    // The calls of `method` only.
    QStringList CallsOf(const QString &method) const;
    void ClearCalls() const;

    // What a check such as "CanPowerOff" answers from now on ("yes", "no", "challenge", "na").
    void SetCheckAnswer(const QString &checkMethod, const QString &answer) const;
    // Makes an action method such as "Suspend" (one Boolean argument) fail with AccessDenied.
    void FailAction(const QString &method) const;

    // The inhibitors held now, each as "what who why mode" (ListInhibitors).
    QStringList Inhibitors() const;
    // Sends PrepareForSleep(start) as logind does around a sleep.
    void EmitPrepareForSleep(bool start) const;

    static QString ServiceName() { return QStringLiteral("org.freedesktop.login1"); }

private:
    void MockCall(const QString &method, const QVariantList &arguments) const;

    bool Exited();
    void Stop();

    pid_t m_pid = -1;
    bool m_hadAddress = false;
    QByteArray m_savedAddress;
};

} // namespace lumidor::test
