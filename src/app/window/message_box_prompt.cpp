#include "app/window/message_box_prompt.h"

#include "platform/ui/message_dlg.h"

namespace lumidor {

TPromptButton TMessageBoxPrompt::Ask(const TPromptRequest &request)
{
    static constexpr struct
    {
        TPromptButton Button;
        TMsgDlgBtn Box;
        TModalResult Result;
    } buttons[] = {
        {PromptOk, mbOK, mrOk},
        {PromptCancel, mbCancel, mrCancel},
        {PromptYes, mbYes, mrYes},
        {PromptNo, mbNo, mrNo},
    };
    TMsgDlgType type = TMsgDlgType::mtInformation;
    switch (request.Kind) {
    case TPromptKind::Information:
        break;
    case TPromptKind::Warning:
        type = TMsgDlgType::mtWarning;
        break;
    case TPromptKind::Error:
        type = TMsgDlgType::mtError;
        break;
    case TPromptKind::Confirmation:
        type = TMsgDlgType::mtConfirmation;
        break;
    }
    TMsgDlgButtons shown = 0;
    for (const auto &b : buttons) {
        if (request.Buttons & b.Button)
            shown |= b.Box;
    }
    // The boxes are centred over the main window whenever there is one, also those the program
    // would place on the screen. The box makes OK, else Yes, its default: the program's choice.
    const int result = CenteredMessageDlg(request.Text, type, shown);
    for (const auto &b : buttons) {
        if (result == b.Result)
            return b.Button;
    }
    return PromptNone;
}

} // namespace lumidor
