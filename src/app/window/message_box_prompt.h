#pragma once

// The program's questions as the window asks them: modal message boxes with the request's
// default button, centred over the main window (over the screen while there is none), or the
// platform's plain box centred on the screen where the request is not centred. Main thread only.

#include "program/program_prompt.h"

namespace lumidor {

class TMessageBoxPrompt final : public IProgramPrompt
{
public:
    TPromptButton Ask(const TPromptRequest &request) override;
};

} // namespace lumidor
