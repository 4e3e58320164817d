// lumidor-test: gui
// The window's prompt: the program's question as a message box of its kind, with its buttons,
// its default button and its place (centred over the main window, or the platform's plain box
// centred on the screen), and the button pressed back as the program's answer.
#include "app/window/message_box_prompt.h"

#include "platform/ui/message_dlg.h"

#include <gtest/gtest.h>

using namespace lumidor;

namespace {

TEST(MessageBoxPrompt, AsksWithTheRequestsKindButtonsDefaultAndPlace)
{
    const struct
    {
        TPromptRequest request;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        int defaultResult;
        int answer;
        TPromptButton expected;
    } cases[] = {
        {{TPromptKind::Confirmation, QStringLiteral("Change it?"), PromptYes | PromptNo, PromptYes, true},
         TMsgDlgType::mtConfirmation, mbYesNo, mrYes, mrNo, PromptNo},
        {{TPromptKind::Confirmation, QStringLiteral("Delete it?"), PromptYes | PromptNo, PromptNo, true},
         TMsgDlgType::mtConfirmation, mbYesNo, mrNo, mrYes, PromptYes},
        {{TPromptKind::Warning, QStringLiteral("Save first?"), PromptYes | PromptNo | PromptCancel, PromptCancel,
          true},
         TMsgDlgType::mtWarning, mbYesNoCancel, mrCancel, mrCancel, PromptCancel},
        {{TPromptKind::Information, QStringLiteral("No RF here."), PromptOk, PromptOk, false},
         TMsgDlgType::mtInformation, mbOK, mrOk, mrOk, PromptOk},
        {{TPromptKind::Error, QStringLiteral("It failed."), PromptOk, PromptOk, true}, TMsgDlgType::mtError, mbOK,
         mrOk, mrOk, PromptOk},
        // A box that could not be shown answers nothing.
        {{TPromptKind::Error, QStringLiteral("Nobody saw it."), PromptOk, PromptOk, true}, TMsgDlgType::mtError,
         mbOK, mrOk, mrNone, PromptNone},
    };
    TMessageBoxPrompt prompt;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request.Text.toStdString());
        MessageDlgHook::Reset();
        MessageDlgHook::SetNextAnswer(c.answer);
        EXPECT_EQ(prompt.Ask(c.request), c.expected);
        ASSERT_EQ(MessageDlgHook::Requests().size(), 1);
        const TMessageDlgRequest shown = MessageDlgHook::Requests()[0];
        EXPECT_EQ(shown.Text, c.request.Text);
        EXPECT_EQ(shown.Type, c.type);
        EXPECT_EQ(shown.Buttons, c.buttons);
        EXPECT_EQ(shown.Default, c.defaultResult);
        EXPECT_EQ(shown.Centered, c.request.Centered);
    }
    MessageDlgHook::Reset();
}

} // namespace
