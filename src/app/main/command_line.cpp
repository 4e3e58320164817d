#include "app/main/command_line.h"

#include "app/main/program_block.h"
#include "app/window/document_controller.h"
#include "app/window/mru.h"
#include "program/program_arguments.h"
#include "program/program_core.h"

#include "comm/gateway.h"
#include "comm/log.h"
#include "platform/ui/message_dlg.h"

namespace lumidor {

namespace {

const QString NetworkModeText =
    QStringLiteral("You're running in network mode. Files passed to Lumidor as parameter are ignored.");

} // namespace

void ProcessCommandLine(TProgramCore &core, TDocumentController &documents, const QStringList &arguments,
                        const QString &workingFolder)
{
    if (arguments.isEmpty())
        return;
    if (arguments.first() == QStringLiteral("restart")) {
        SetRestartRequested(true);
        return;
    }
    // The freshly installed program's mode word: the program block has done with it.
    if (arguments.first() == QStringLiteral("restarted"))
        return;

    qsizetype start = 0;
    if (HasDocumentParameter(arguments, workingFolder)) {
        start = 1;
        if (documents.Document().DocumentMode()) {
            const QString path = DocumentParameterPath(arguments, workingFolder);
            THouseDocument::SetLastOpenedFile(path);
            if (documents.MRU())
                documents.MRU()->AddItem(path);
            documents.OpenRecentFile(path);
        } else {
            CenteredMessageDlg(NetworkModeText, TMsgDlgType::mtInformation, mbOK);
        }
    }
    if (start < arguments.size())
        core.RunX10Command(arguments, start);
}

void ProcessHandedOverParams(TProgramCore &core, TDocumentController &documents, const QStringList &arguments,
                             const QString &workingFolder)
{
    AddToLog(QStringLiteral("Param(s) received: ") + CommaText(arguments));
    ProcessCommandLine(core, documents, arguments, workingFolder);
}

} // namespace lumidor
