#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace lumidor::test {

// A log sink that keeps every line, for components that take their log as a function.
class RecordingLog
{
public:
    std::function<void(const QString &)> Sink()
    {
        return [this](const QString &line) {
            std::lock_guard guard(m_lock);
            m_lines.append(line);
        };
    }
    QStringList Lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_lines.clear();
    }
    bool Contains(const QString &line) const { return Lines().contains(line); }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace lumidor::test
