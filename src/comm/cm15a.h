#pragma once

#include "comm/settings_keys.h"

// The driver of the CM15A power-line and radio controller. The program does not speak to the
// controller itself: it goes through the vendor's SDK control (IActiveHomeSdk), sending texts
// such as "sendplc" "a3 on" and hearing the power line through the control's RecvAction event.
//
// Threads: the control is created, called and freed in the main thread only. A driver operation
// in another thread hands each call to the main thread with a short-lived TSDKThread and waits;
// the main thread serves such calls while it joins a worker (MainThread::Join), so a worker
// that sends while the main thread waits for it cannot deadlock. Connect, Disconnect and the
// received actions run in the main thread. The driver takes no port lock.

#include "comm/gateway.h"
#include "comm/thread.h"
#include "platform/activehome_sdk.h"

#include <QLatin1String>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumidor {

// Settings the CM15A driver reads.

// The driver's waits; tests replace them.
struct TCM15AWaits
{
    // How long a failed status query waits before it asks again.
    std::chrono::milliseconds QueryRetryPause{1000};
    // The wait itself (empty: the thread sleeps).
    std::function<void(std::chrono::milliseconds)> Wait;
};

class TX10_CM15A;

// One SDK call handed to the main thread: the worker that needs the call starts this thread and
// waits for it; the thread has the main thread run the call and ends.
class TSDKThread final : public TThread
{
public:
    TSDKThread(TX10_CM15A &driver, QString actionText, QString parameterText);
    ~TSDKThread() override;

    const QString ActionText;
    const QString ParameterText;
    // The control's result; -1 until the call ran (and when it could not run).
    std::atomic<int> ResultCode{-1};

protected:
    void Execute() override;

private:
    TX10_CM15A &m_driver;
};

class TX10_CM15A : public TX10_Direct
{
public:
    static constexpr int MaxFailedQueries = 3;

    // `comPort` is not used (the SDK finds the controller); it is taken like the other drivers'.
    // `factory` creates the SDK control (the platform's by default, which finds none on Linux).
    TX10_CM15A(const QString &comPort, THouseCode activeHouse, TGatewayCallbacks callbacks,
               TActiveHomeSdkFactory factory = CreateActiveHomeSdk);
    ~TX10_CM15A() override;

    // Main thread, before Connect.
    void SetWaits(TCM15AWaits waits);

    // ---- Driver operations ----------------------------------------------------------------
    bool StatusRequest() override;
    bool SetInterfaceClock(TSetClockOptions Options) override;
    bool HailRequest() override;
    bool SerialRing(bool Enable) override;
    bool GlobalFunction(const QString &Source, THouseCode House, TX10Function Function,
                        TExtendedCode ExtCode) override;
    bool DeviceFunction(const QString &Source, THouseCode House, TUnitSet Units, TX10Function Function,
                        TExtendedCode ExtCode, TDimLevel Dims, TDimDuration DimDuration, bool ResendAddress,
                        bool TriggerMacro) override;
    bool Relay(bool Open) override;
    bool WriteEepromImage(const QByteArray &Image, bool ClearFirstBlock) override;
    bool PowerUpTimer(std::uint8_t PowerUp, std::uint8_t PowerDown) override;
    void ClearInterface() override;
    void DownloadInterface() override;
    // Main thread: stops the network server, deactivates, refreshes the status and frees the
    // control.
    void Disconnect() override;
    // Main thread: a fresh control, the network server, and activity exactly when every unit of
    // the monitored house code answered the status request.
    void Connect() override;

    // ---- SDK calls (any thread) -----------------------------------------------------------
    // The control's result, or -1 when there is no control or the call failed twice.
    int SendSdkAction(const QString &Action, const QString &Parameters);
    // Logs the function, chooses the action, builds the parameter text and sends; true when
    // the control took it. False without calling the control when the function has no text.
    bool SendX10Function(THouseCode House, TUnitCode Unit, TX10Function Function, TExtendedCode ExtCode,
                         TDimLevel Dims, TDimDuration DimDuration);
    // The control's RecvAction event (main thread).
    void HandleRecvAction(const IActiveHomeSdk::TRecvValues &values);
    // Whether a control exists now.
    bool HasControl() const { return m_hasControl.load(); }

    // ---- The texts ------------------------------------------------------------------------
    // The parameter text of a function to one unit ("a3 on", "a1 allunitsoff", "a3 dim 30",
    // "a3 ExtCode 01 0F"); none when the function or extended code has no text.
    static std::optional<QString> ParameterText(THouseCode House, TUnitCode Unit, TX10Function Function,
                                                TExtendedCode ExtCode, TDimLevel Dims,
                                                TDimDuration DimDuration);
    // "sendRF" for On, Off, Dim and Bright to a unit whose registered type is reached by radio
    // only, "sendplc" otherwise.
    QString ActionText(THouseCode House, TUnitCode Unit, TX10Function Function) const;

private:
    friend class TSDKThread;

    // Main thread only.
    int DoSendAction(const QString &Action, const QString &Parameters);
    void CreateControl();
    void FreeControl();
    void RefreshStatus();

    void Wait(std::chrono::milliseconds duration) const;
    // One status query; the answer, or -1.
    int Query(THouseCode house, TUnitCode unit, const QString &what);

    TActiveHomeSdkFactory m_factory;
    TCM15AWaits m_waits;
    std::unique_ptr<IActiveHomeSdk> m_sdk; // main thread only
    std::atomic<bool> m_hasControl{false};
};

} // namespace lumidor
