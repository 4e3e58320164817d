#include "support/fail_device.h"

namespace lumidor::test {

FailDevice::FailDevice(QObject *parent) : QBuffer(parent) {}

qint64 FailDevice::writeData(const char *data, qint64 len)
{
    if (m_writesLeft == 0)
        m_failWrites = true;
    else if (m_writesLeft > 0)
        --m_writesLeft;
    if (m_failWrites) {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
    return QBuffer::writeData(data, len);
}

} // namespace lumidor::test
