/*
 * Translates a program prompt into a message box and the box's result back into a prompt button.
 * One table drives both directions: it is walked once to build the box and once more to read the
 * answer. The call blocks until the box is closed.
 */
#include "app/window/message_box_prompt.h"

#include "platform/ui/message_dlg.h"

namespace lumidor {

TPromptButton TMessageBoxPrompt::Ask(const TPromptRequest &request)
{
    // Each row ties a prompt button to its box flag and its modal result, so a new button needs
    // just one more row.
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
    TMessageDlgRequest box{request.Text, type};
    // For a request of PromptYes and PromptNo with PromptNo as default, this sets mbYes and mbNo
    // and makes mrNo the default; a result of mrNo then maps back to PromptNo below.
    for (const auto &b : buttons) {
        if (request.Buttons & b.Button)
            box.Buttons |= b.Box;
        if (request.Default == b.Button)
            box.Default = b.Result;
    }
    box.Centered = request.Centered;
    const int result = ShowMessageDlg(box);
    for (const auto &b : buttons) {
        if (result == b.Result)
            return b.Button;
    }
    // Reached when the result matches no row.
    return PromptNone;
}

} // namespace lumidor
