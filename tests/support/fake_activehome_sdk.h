#pragma once

#include "platform/activehome_sdk.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumidor::test {

// The state behind the fake SDK controls a driver creates: every call they receive (and whether
// it arrived in the main thread), scripted answers and failures, and the hooked RecvAction of
// the control alive now. Shared by the controls, so it outlives a control the driver frees.
class TFakeSdkBackend : public std::enable_shared_from_this<TFakeSdkBackend>
{
public:
    struct Call
    {
        QString action;
        QString parameters;
        bool onMainThread;
    };
    // The answer of one call (default: 0).
    using Answer = std::function<QVariant(const QString &action, const QString &parameters)>;

    // A factory for the driver; each control it creates counts and answers from here.
    TActiveHomeSdkFactory Factory();

    std::vector<Call> Calls() const;
    // "action parameters" of every call, in order.
    QStringList CallTexts() const;
    void ClearCalls();
    void SetAnswer(Answer answer);
    // The next `count` calls throw.
    void FailNext(int count);
    void SetServer(std::optional<QString> location, std::optional<QString> version);
    // Raises RecvAction on the control alive now; false when none is alive or none is hooked.
    bool Fire(const IActiveHomeSdk::TRecvValues &values);

    int Created() const;
    int Alive() const;

private:
    friend class TFakeActiveHomeSdk;
    QVariant Send(const QString &action, const QString &parameters);

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    Answer m_answer;
    int m_failNext = 0;
    int m_created = 0;
    int m_alive = 0;
    std::optional<QString> m_location;
    std::optional<QString> m_version;
    IActiveHomeSdk::TRecvActionHandler m_handler;
};

} // namespace lumidor::test
