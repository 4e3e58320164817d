#pragma once

// The program's questions as the window asks them: modal message boxes centred over the main
// window (over the screen while there is none). Main thread only.

#include "program/program_prompt.h"

namespace lumidor {

class TMessageBoxPrompt final : public IProgramPrompt
{
public:
    TPromptButton Ask(const TPromptRequest &request) override;
};

} // namespace lumidor
