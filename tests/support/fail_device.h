#pragma once

#include <QBuffer>

namespace lumidor::test {

// An in-memory device that fails its writes on cue, as a full disk or a lost drive would.
class FailDevice : public QBuffer
{
public:
    explicit FailDevice(QObject *parent = nullptr);

    // From now on every write fails (or works again).
    void SetFailWrites(bool fail) { m_failWrites = fail; }
    // The next `count` writes work, every later one fails.
    void FailAfter(int count) { m_writesLeft = count; }

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    bool m_failWrites = false;
    int m_writesLeft = -1;
};

} // namespace lumidor::test
