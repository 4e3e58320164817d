#pragma once

// The program's speech recogniser: nullptr when this computer has no recognition engine (the
// caller reports it missing).

#include "app/speech_engine.h"

#include <memory>

namespace lumidor {

std::unique_ptr<ISpeechRecognizer> CreateSpeechRecognizer();

} // namespace lumidor
