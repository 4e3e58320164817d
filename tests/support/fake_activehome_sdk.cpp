#include "support/fake_activehome_sdk.h"

#include "comm/main_thread.h"

#include <QStringList>

#include <stdexcept>

namespace lumidor::test {

class TFakeActiveHomeSdk final : public IActiveHomeSdk
{
public:
    explicit TFakeActiveHomeSdk(std::shared_ptr<TFakeSdkBackend> backend) : m_backend(std::move(backend))
    {
        std::lock_guard guard(m_backend->m_lock);
        ++m_backend->m_created;
        ++m_backend->m_alive;
    }
    ~TFakeActiveHomeSdk() override
    {
        std::lock_guard guard(m_backend->m_lock);
        --m_backend->m_alive;
        m_backend->m_handler = {};
    }
    QVariant SendAction(const QVariant &action, const QVariant &parameters) override
    {
        return m_backend->Send(action.toString(), parameters.toString());
    }
    void SetRecvAction(TRecvActionHandler handler) override
    {
        std::lock_guard guard(m_backend->m_lock);
        m_backend->m_handler = std::move(handler);
    }
    std::optional<QString> ServerLocation() const override
    {
        std::lock_guard guard(m_backend->m_lock);
        return m_backend->m_location;
    }
    std::optional<QString> ServerVersion() const override
    {
        std::lock_guard guard(m_backend->m_lock);
        return m_backend->m_version;
    }

private:
    std::shared_ptr<TFakeSdkBackend> m_backend;
};

TActiveHomeSdkFactory TFakeSdkBackend::Factory()
{
    std::weak_ptr<TFakeSdkBackend> weak = weak_from_this();
    return [weak]() -> std::unique_ptr<IActiveHomeSdk> {
        std::shared_ptr<TFakeSdkBackend> backend = weak.lock();
        if (!backend)
            return nullptr;
        return std::make_unique<TFakeActiveHomeSdk>(backend);
    };
}

QVariant TFakeSdkBackend::Send(const QString &action, const QString &parameters)
{
    Answer answer;
    {
        std::lock_guard guard(m_lock);
        m_calls.push_back({action, parameters, MainThread::IsMain()});
        if (m_failNext > 0) {
            --m_failNext;
            throw std::runtime_error("the fake control failed");
        }
        answer = m_answer;
    }
    return answer ? answer(action, parameters) : QVariant(0);
}

std::vector<TFakeSdkBackend::Call> TFakeSdkBackend::Calls() const
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

QStringList TFakeSdkBackend::CallTexts() const
{
    QStringList texts;
    for (const Call &call : Calls())
        texts.append(call.action + QLatin1Char(' ') + call.parameters);
    return texts;
}

void TFakeSdkBackend::ClearCalls()
{
    std::lock_guard guard(m_lock);
    m_calls.clear();
}

void TFakeSdkBackend::SetAnswer(Answer answer)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(answer);
}

void TFakeSdkBackend::FailNext(int count)
{
    std::lock_guard guard(m_lock);
    m_failNext = count;
}

void TFakeSdkBackend::SetServer(std::optional<QString> location, std::optional<QString> version)
{
    std::lock_guard guard(m_lock);
    m_location = std::move(location);
    m_version = std::move(version);
}

bool TFakeSdkBackend::Fire(const IActiveHomeSdk::TRecvValues &values)
{
    IActiveHomeSdk::TRecvActionHandler handler;
    {
        std::lock_guard guard(m_lock);
        if (m_alive == 0 || !m_handler)
            return false;
        handler = m_handler;
    }
    handler(values);
    return true;
}

int TFakeSdkBackend::Created() const
{
    std::lock_guard guard(m_lock);
    return m_created;
}

int TFakeSdkBackend::Alive() const
{
    std::lock_guard guard(m_lock);
    return m_alive;
}

} // namespace lumidor::test
