#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace lumidor {

// One file dialog as it was asked for.
struct TFileDialogRequest
{
    enum class Kind
    {
        Open,
        Save,
    };
    Kind DialogKind = Kind::Open;
    QString Caption;
    QString Directory;
    QString Filter;        // Qt form: "Text files (*.txt);;All files (*)"
    QString DefaultSuffix; // Save: appended to a chosen name without one
};

// Modal file dialogs over `parent` (the main window when null). They return the chosen path,
// or an empty string when the user cancelled. A saved name without a suffix gets the default
// suffix. Main thread only.
QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter);
QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                        const QString &filter, const QString &defaultSuffix = QString());

// How tests answer file dialogs without showing them: a queued name answers the next dialog
// (an empty name stands for Cancel); with the queue empty the responder, when set, answers.
// Dialogs answered so are recorded; any other dialog is shown for real.
namespace FileDialogHook {
void SetNextFileName(const QString &path);
void SetResponder(std::function<QString(const TFileDialogRequest &)> responder);
QList<TFileDialogRequest> Requests();
void Reset();
} // namespace FileDialogHook

} // namespace lumidor
