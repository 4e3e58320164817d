#pragma once

// Starts the user's script on a state change. The program is started directly with its
// arguments as a list: no shell ever sees them, so a unit name cannot become a command.

#include <QString>
#include <QStringList>

#include <memory>

namespace lumidor {

class IScriptLauncher
{
public:
    virtual ~IScriptLauncher() = default;
    // Starts `program` detached in `workingDirectory` with `arguments`; false (and `error`)
    // when it could not be started.
    virtual bool Start(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                       QString *error) = 0;
};

// QProcess::startDetached(program, arguments).
class TProcessScriptLauncher final : public IScriptLauncher
{
public:
    bool Start(const QString &program, const QStringList &arguments, const QString &workingDirectory,
               QString *error) override;
};

} // namespace lumidor
