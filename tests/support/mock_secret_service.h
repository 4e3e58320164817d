#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

namespace lumidor::test {

// A small Secret Service (org.freedesktop.secrets) on the test's private session bus, served by
// its own thread and connection: plain sessions, SearchItems, CreateItem in the default
// collection and GetSecret. Knobs make it report its items locked or ask for a prompt.
// The constructor throws lumidor::Exception when it cannot take the name.
class TMockSecretService : public QThread
{
public:
    struct State
    {
        std::mutex lock;
        QMap<QString, QMap<QString, QString>> attributes; // item path -> attributes
        QMap<QString, QByteArray> secrets;                // item path -> secret
        std::atomic<bool> locked{false};
        std::atomic<bool> wantsPrompt{false};
    };

    TMockSecretService();
    ~TMockSecretService() override;

    int ItemCount() const;
    void SetLocked(bool locked) { m_state->locked = locked; }
    void SetWantsPrompt(bool wants) { m_state->wantsPrompt = wants; }

protected:
    void run() override;

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::promise<QString> m_ready;
};

} // namespace lumidor::test
