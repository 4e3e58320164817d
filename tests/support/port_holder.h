#pragma once

#include <QString>

#include <sys/types.h>

namespace lumidor::test {

// Another program holding a serial port: a child process that opens the device and takes the
// exclusive lock the serial layer takes, and keeps both until this object goes (it then ends
// and is waited for).
class TPortHolder
{
public:
    explicit TPortHolder(const QString &devicePath);
    ~TPortHolder();
    TPortHolder(const TPortHolder &) = delete;
    TPortHolder &operator=(const TPortHolder &) = delete;

    // True once the child holds the port.
    bool Holding() const { return m_holding; }

private:
    pid_t m_child = -1;
    int m_release = -1; // closing it lets the child end
    bool m_holding = false;
};

} // namespace lumidor::test
