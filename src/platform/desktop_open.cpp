#include "platform/desktop_open.h"

#include <QProcess>

#include <memory>

namespace lumidor {

namespace {

void XdgOpen(const QString &target, QObject &owner, std::function<void()> failed)
{
    auto *process = new QProcess(&owner);
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({target});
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

} // namespace

void OpenFolder(const QString &folder, QObject &owner, std::function<void()> failed)
{
    XdgOpen(folder, owner, std::move(failed));
}

void OpenAddress(const QUrl &address, QObject &owner, std::function<void()> failed)
{
    const QString scheme = address.scheme();
    if (!address.isValid() || address.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
         scheme != QLatin1String("mailto"))) {
        // Nothing else is opened (a file: address would start whatever the file is). Still later,
        // as for every other failure.
        QMetaObject::invokeMethod(
            &owner,
            [failed = std::move(failed)] {
                if (failed)
                    failed();
            },
            Qt::QueuedConnection);
        return;
    }
    // Fully encoded: it begins with its scheme, never with "-", so xdg-open takes no option from it.
    XdgOpen(address.toString(QUrl::FullyEncoded), owner, std::move(failed));
}

} // namespace lumidor
