#include "platform/ui/file_dialog.h"

#include "platform/ui/dialog_hook.h"
#include "platform/ui/main_widget.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <optional>

namespace lumidor {

namespace {

TDialogHook<TFileDialogRequest, QString> &Hook()
{
    static TDialogHook<TFileDialogRequest, QString> hook;
    return hook;
}

QString WithDefaultSuffix(const QString &path, const QString &suffix)
{
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString Run(QWidget *parent, const TFileDialogRequest &request)
{
    if (const std::optional<QString> answer = Hook().Ask(request))
        return *answer;
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        qWarning("File dialog asked for outside the main thread: not shown");
        return QString();
    }
    QFileDialog dialog(parent ? parent : MainWidget(), request.Caption, request.Directory, request.Filter);
    const bool save = request.DialogKind == TFileDialogRequest::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.DefaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter)
{
    return Run(parent, {TFileDialogRequest::Kind::Open, caption, directory, filter, QString()});
}

QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter, const QString &defaultSuffix)
{
    const QString path =
        Run(parent, {TFileDialogRequest::Kind::Save, caption, directory, filter, defaultSuffix});
    return WithDefaultSuffix(path, defaultSuffix);
}

namespace FileDialogHook {

void SetNextFileName(const QString &path)
{
    Hook().SetNextAnswer(path);
}
void SetResponder(std::function<QString(const TFileDialogRequest &)> responder)
{
    Hook().SetResponder(std::move(responder));
}
QList<TFileDialogRequest> Requests()
{
    return Hook().Requests();
}
void Reset()
{
    Hook().Reset();
}

} // namespace FileDialogHook

} // namespace lumidor
