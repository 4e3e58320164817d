#pragma once

// How the running program asks the user something: one request (the kind of box, its text, its
// buttons and the default one) in, the button pressed out. The window answers with a modal
// message box; tests answer from a script and record what was asked. Main thread only.

#include <QString>

namespace lumidor {

enum class TPromptKind
{
    Information,
    Warning,
    Error,
    Confirmation,
};

// The buttons of a box, combined with |; also the answer (one of them, or None when the box
// could not be shown).
enum TPromptButton : unsigned
{
    PromptNone = 0,
    PromptOk = 1u << 0,
    PromptCancel = 1u << 1,
    PromptYes = 1u << 2,
    PromptNo = 1u << 3,
};
using TPromptButtons = unsigned;

struct TPromptRequest
{
    TPromptKind Kind = TPromptKind::Information;
    QString Text;
    TPromptButtons Buttons = PromptOk;
    // The button Enter presses.
    TPromptButton Default = PromptOk;
    // Centred over the main window; false: the platform's plain box centred on the screen.
    bool Centered = true;
};

class IProgramPrompt
{
public:
    virtual ~IProgramPrompt() = default;
    virtual TPromptButton Ask(const TPromptRequest &request) = 0;

    // The two shapes the program uses most.
    void Tell(TPromptKind kind, const QString &text, bool centered = true)
    {
        Ask({kind, text, PromptOk, PromptOk, centered});
    }
    bool Confirm(const QString &question)
    {
        return Ask({TPromptKind::Confirmation, question, PromptYes | PromptNo, PromptYes, true}) == PromptYes;
    }
};

} // namespace lumidor
