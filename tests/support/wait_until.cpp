#include "support/wait_until.h"

#include "comm/main_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace lumidor::test {

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QElapsedTimer watchdog;
    watchdog.start();
    while (!done()) {
        if (watchdog.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainThread::ServePending();
        QThread::msleep(1);
    }
    return true;
}

} // namespace lumidor::test
