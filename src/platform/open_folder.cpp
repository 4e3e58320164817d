#include "platform/open_folder.h"

#include <QProcess>

#include <memory>

namespace lumidor {

void OpenFolder(const QString &folder, QObject &owner, std::function<void()> failed)
{
    auto *process = new QProcess(&owner);
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({folder});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto fail = std::make_shared<std::function<void()>>(std::move(failed));
    // The owner is the connections' context: when it goes first, the end of the process it takes
    // with it says nothing.
    QObject::connect(process, &QProcess::errorOccurred, &owner,
                     [process, fail](QProcess::ProcessError error) {
                         // A crash also ends in finished.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         if (*fail)
                             (*fail)();
                     });
    QObject::connect(process, &QProcess::finished, &owner,
                     [process, fail](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) && *fail)
                             (*fail)();
                     });
    process->start();
}

} // namespace lumidor
