#pragma once

// The CM15A controller's vendor SDK: one control with one method, SendAction, and one event,
// RecvAction. No such SDK exists on Linux, so the default factory finds none; tests and any
// future bridge plug in their own control.
//
// Threads: a control is created, called and freed in the main thread only, and raises
// RecvAction in the main thread.

#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lumidor {

class IActiveHomeSdk
{
public:
    // The seven values of a received action: the kind of reception ("recvplc" for power-line
    // traffic), the address text, the command word, its two numbers and two more values.
    using TRecvValues = std::array<QVariant, 7>;
    using TRecvActionHandler = std::function<void(const TRecvValues &values)>;

    virtual ~IActiveHomeSdk() = default;

    // Sends an action with its parameter text. The result, read as an integer, is 0 or more on
    // success. A failure inside the control is thrown as a std::exception.
    virtual QVariant SendAction(const QVariant &action, const QVariant &parameters) = 0;
    // Hooks the RecvAction event (an empty handler unhooks it).
    virtual void SetRecvAction(TRecvActionHandler handler) = 0;
    // The file that serves the control; none when it cannot be found.
    virtual std::optional<QString> ServerLocation() const = 0;
    // The version text of that file; none when the file is missing.
    virtual std::optional<QString> ServerVersion() const = 0;
};

// Creates a control; nullptr when no SDK is installed. May throw a std::exception.
using TActiveHomeSdkFactory = std::function<std::unique_ptr<IActiveHomeSdk>()>;

// The platform's own factory. There is no SDK on Linux: it always returns nullptr.
std::unique_ptr<IActiveHomeSdk> CreateActiveHomeSdk();

} // namespace lumidor
