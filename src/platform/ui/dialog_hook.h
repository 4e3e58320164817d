#pragma once

#include <QList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace lumidor {

// How tests answer a kind of dialog without showing it, so no test ever blocks: queued answers
// answer the next dialogs, one each; with the queue empty the responder, when set, answers.
// Dialogs answered so are recorded. The hook may be armed in one thread and asked in another.
template <typename Request, typename Answer> class TDialogHook
{
public:
    using Responder = std::function<Answer(const Request &)>;

    void SetNextAnswer(Answer answer)
    {
        std::lock_guard guard(m_lock);
        m_answers.push_back(std::move(answer));
    }

    void SetResponder(Responder responder)
    {
        std::lock_guard guard(m_lock);
        m_responder = std::move(responder);
    }

    QList<Request> Requests() const
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    void Reset()
    {
        std::lock_guard guard(m_lock);
        m_answers.clear();
        m_responder = nullptr;
        m_requests.clear();
    }

    // The hook's answer to a dialog, or none when the dialog is to be shown for real.
    std::optional<Answer> Ask(const Request &request)
    {
        std::optional<Answer> answer;
        Responder responder;
        {
            std::lock_guard guard(m_lock);
            if (!m_answers.empty()) {
                answer = std::move(m_answers.front());
                m_answers.pop_front();
            } else {
                responder = m_responder;
            }
        }
        // The responder runs unlocked: it may arm the hook again.
        if (!answer && responder)
            answer = responder(request);
        if (answer) {
            std::lock_guard guard(m_lock);
            m_requests.append(request);
        }
        return answer;
    }

private:
    mutable std::mutex m_lock;
    std::deque<Answer> m_answers;
    Responder m_responder;
    QList<Request> m_requests;
};

} // namespace lumidor
