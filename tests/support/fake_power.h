#pragma once

#include "platform/power.h"

#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace lumidor::test {

// A power manager that answers as a test says and records every request. Requests can be
// held at a gate, so a test sees a standby thread while it is still inside its request.
class TFakePower final : public IPower
{
public:
    enum class Answer
    {
        Accept,
        Refuse,
        Throw
    };

    void SetAllowed(TPowerAction action, bool allowed);
    void SetAnswer(TPowerAction action, Answer answer, QString error = QStringLiteral("refused by test"));
    // While closed, Request waits (after recording the request) until the gate opens.
    void CloseGate();
    void OpenGate();
    // Waits until `count` requests have been made; false when `timeout` passed first.
    bool WaitForRequests(int count, std::chrono::milliseconds timeout);

    QList<TPowerAction> Checks() const;
    QList<TPowerAction> Requests() const;

    bool Allowed(TPowerAction action) override;
    bool Request(TPowerAction action, QString *error = nullptr) override;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<TPowerAction, bool> m_allowed;
    std::map<TPowerAction, std::pair<Answer, QString>> m_answers;
    QList<TPowerAction> m_checks;
    QList<TPowerAction> m_requests;
    bool m_gateOpen = true;
};

} // namespace lumidor::test
