// The main window's speech objects: the output speaks the queued texts, recognition (when
// "Speech recognition" is on) listens for the phrases of the shown house.

#include "app/main_form.h"
#include "app/speech.h"
#include "app/speech_output.h"
#include "app/speech_recognizer.h"

#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "house/ui/house_page_control.h"

#include <QAction>

namespace lumidor {

void TMainForm::CreateSpeech()
{
    std::unique_ptr<ISpeechOutput> output =
        m_options.SpeechOutput ? m_options.SpeechOutput() : std::make_unique<TQtSpeechOutput>();
    TSpeech::TRecognizerFactory recognizer = m_options.SpeechRecognizer
                                                 ? m_options.SpeechRecognizer
                                                 : TSpeech::TRecognizerFactory(&CreateSpeechRecognizer);
    m_speech = std::make_unique<TSpeech>([this] { return m_pageControl ? House() : nullptr; },
                                         std::move(output), std::move(recognizer));
    m_speech->ExecuteAction = [this](const QString &name) {
        // A disabled action does nothing, as on its button.
        QAction *action = findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
        if (action != nullptr && action->isEnabled())
            action->trigger();
    };
    m_speech->SetSpeechRecognition(Settings().Read(keys::Speech::SpeechRecognition));
    if (m_speech->SpeechRecognition())
        m_speech->StartSpeechRecognition();
}

void TMainForm::StopSpeech()
{
    if (m_speech && m_speech->Listening())
        m_speech->StopSpeechRecognition();
}

void TMainForm::FreeSpeech()
{
    m_speech.reset();
}

void TMainForm::UpdateGrammar()
{
    // A document being read marks itself changed many times; the grammar is built once when
    // reading has ended (the change mark that follows it, or the empty house after a failure).
    if (m_speech && m_pageControl && !Loading())
        m_speech->UpdateGrammar();
}

} // namespace lumidor
