// The program's speech recogniser.

#include "app/speech_recognizer.h"

namespace lumidor {

std::unique_ptr<ISpeechRecognizer> CreateSpeechRecognizer()
{
    return nullptr;
}

} // namespace lumidor
