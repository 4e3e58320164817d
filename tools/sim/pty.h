#pragma once

#include <QString>

namespace lumidor::sim {

// A pseudo-terminal pair for a simulated controller: the simulator reads and writes the master,
// the program under test opens the slave path like a serial port. The pair keeps a slave
// descriptor of its own open, so the master never sees a hang-up while the program under test
// has the port closed (between two connects).
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Creates the pair with the slave in raw mode; false with the system's text in *error.
    bool Open(QString *error = nullptr);
    // Closes both ends: the slave side sees a hang-up.
    void Close();

    bool IsOpen() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const QString &SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

} // namespace lumidor::sim
