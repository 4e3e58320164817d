#include "house/ui/house_messages.h"

#include "platform/ui/message_dlg.h"

namespace lumidor {

void ShowHouseMessage(TMessageKind kind, const QString &text, bool centered)
{
    Q_UNUSED(centered);
    CenteredMessageDlg(text, kind == TMessageKind::Error ? TMsgDlgType::mtError : TMsgDlgType::mtInformation,
                       mbOK);
}

bool AskHouseQuestion(const QString &question)
{
    return CenteredMessageDlg(question, TMsgDlgType::mtConfirmation, mbYesNo) == mrYes;
}

} // namespace lumidor
