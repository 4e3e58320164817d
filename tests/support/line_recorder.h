#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace lumidor::test {

// Collects the lines that code under test writes through a log function, from any thread.
class TLineRecorder
{
public:
    // A log function that appends to this recorder; it may outlive the recorder's scope
    // safely only while the recorder lives.
    std::function<void(const QString &)> Sink()
    {
        return [state = m_state](const QString &line) {
            std::lock_guard guard(state->lock);
            state->lines.append(line);
        };
    }
    QStringList Lines() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->lines;
    }

private:
    struct State
    {
        std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace lumidor::test
