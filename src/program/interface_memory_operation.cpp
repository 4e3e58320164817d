/*
 * Runs one gateway call, chosen at construction, on a worker thread, then hands the optional
 * follow-up to the main thread.
 */
#include "program/interface_memory_operation.h"

#include "comm/gateway.h"
#include "comm/main_thread.h"

namespace lumidor {

namespace {

QString ThreadName(TInterfaceMemoryOperation operation)
{
    return operation == TInterfaceMemoryOperation::Clear ? QStringLiteral("Clear interface")
                                                         : QStringLiteral("Download interface");
}

} // namespace

// The gateway is kept by reference, so it must outlive the thread.
TInterfaceMemoryThread::TInterfaceMemoryThread(TInterfaceMemoryOperation operation, TX10_Gateway &gateway)
    : TThread(ThreadName(operation), ThreadName(operation) + QStringLiteral(" thread has crashed: ")),
      m_operation(operation), m_gateway(gateway)
{
}

void TInterfaceMemoryThread::Execute()
{
    // Any value but Clear downloads, so a new operation needs its own branch here and in
    // ThreadName.
    if (m_operation == TInterfaceMemoryOperation::Clear)
        m_gateway.ClearInterface();
    else
        m_gateway.DownloadInterface();
    if (AfterOperation)
        MainThread::Sync(AfterOperation);
}

} // namespace lumidor
