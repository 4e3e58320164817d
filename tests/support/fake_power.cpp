#include "support/fake_power.h"

#include "comm/exception.h"

namespace lumidor::test {

void TFakePower::SetAllowed(TPowerAction action, bool allowed)
{
    std::lock_guard guard(m_lock);
    m_allowed[action] = allowed;
}

void TFakePower::SetAnswer(TPowerAction action, Answer answer, QString error)
{
    std::lock_guard guard(m_lock);
    m_answers[action] = {answer, std::move(error)};
}

void TFakePower::CloseGate()
{
    std::lock_guard guard(m_lock);
    m_gateOpen = false;
}

void TFakePower::OpenGate()
{
    {
        std::lock_guard guard(m_lock);
        m_gateOpen = true;
    }
    m_changed.notify_all();
}

bool TFakePower::WaitForRequests(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_requests.size() >= count; });
}

QList<TPowerAction> TFakePower::Checks() const
{
    std::lock_guard guard(m_lock);
    return m_checks;
}

QList<TPowerAction> TFakePower::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

bool TFakePower::Allowed(TPowerAction action)
{
    std::lock_guard guard(m_lock);
    m_checks.append(action);
    const auto it = m_allowed.find(action);
    return it == m_allowed.end() || it->second;
}

bool TFakePower::Request(TPowerAction action, QString *error)
{
    std::unique_lock guard(m_lock);
    m_requests.append(action);
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_gateOpen; });
    const auto it = m_answers.find(action);
    if (it == m_answers.end() || it->second.first == Answer::Accept)
        return true;
    if (it->second.first == Answer::Throw)
        throw Exception(it->second.second);
    if (error)
        *error = it->second.second;
    return false;
}

} // namespace lumidor::test
