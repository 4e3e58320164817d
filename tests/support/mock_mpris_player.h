#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

namespace lumidor::test {

namespace detail {

// What a mock player heard, shared between its bus thread and the test.
struct MprisPlayerLog
{
    std::mutex lock;
    QStringList calls;
    std::atomic<bool> answers{true};
};

// The org.mpris.MediaPlayer2.Player object of a mock player.
class MprisPlayerObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
public:
    explicit MprisPlayerObject(std::shared_ptr<MprisPlayerLog> log) : m_log(std::move(log)) {}

public Q_SLOTS:
    void PlayPause() { Heard(QStringLiteral("PlayPause")); }
    void Stop() { Heard(QStringLiteral("Stop")); }
    void Next() { Heard(QStringLiteral("Next")); }
    void Previous() { Heard(QStringLiteral("Previous")); }

private:
    void Heard(const QString &method);
    std::shared_ptr<MprisPlayerLog> m_log;
};

} // namespace detail

// A media player on the session bus (the test's private one), with its own connection and
// thread, so the test process can call it with blocking calls from any thread. It records
// what it hears and answers with an error while told not to answer.
class TMockMprisPlayer : public QThread
{
public:
    // `busName` is the full name, e.g. "org.mpris.MediaPlayer2.alpha". Throws
    // lumidor::Exception when the player cannot be put on the bus.
    explicit TMockMprisPlayer(QString busName, bool answers = true);
    ~TMockMprisPlayer() override;

    const QString &BusName() const { return m_busName; }
    void SetAnswers(bool answers) { m_log->answers = answers; }
    QStringList Calls() const;

protected:
    void run() override;

private:
    QString m_busName;
    QString m_connectionName;
    std::shared_ptr<detail::MprisPlayerLog> m_log = std::make_shared<detail::MprisPlayerLog>();
    std::promise<QString> m_ready; // empty text: on the bus; else why not
};

} // namespace lumidor::test
