// Speech output through Qt's text-to-speech engine, one text after the other.

#include "program/speech/speech_output.h"

#include <QTextToSpeech>
#include <QVoice>

namespace lumidor {

// The flag is raised before the start callback runs, so a finish reported from inside that call
// finds the queue already speaking and is not overwritten afterwards.
void TSpeechOutputQueue::Add(const QString &text)
{
    if (!m_speaking) {
        m_speaking = true;
        m_startSpeaking(text);
        return;
    }
    // A limit of 0 must leave here: in the loop below 0 >= 0 would stay true and pop from an empty
    // deque.
    if (m_limit == 0) {
        ++m_dropped;
        return;
    }
    // With a limit of 20 and 20 waiting, one text goes and the new one brings the count back to
    // 20.
    while (m_waiting.size() >= m_limit) {
        m_waiting.pop_front();
        ++m_dropped;
    }
    m_waiting.push_back(text);
}

void TSpeechOutputQueue::Finished()
{
    if (m_waiting.empty()) {
        m_speaking = false;
        return;
    }
    // Copied out and removed before the start, so a call back into the queue cannot meet it again.
    // The speaking flag stays up between the two texts.
    const QString next = m_waiting.front();
    m_waiting.pop_front();
    m_startSpeaking(next);
}

// Texts cleared here do not count as dropped, and the next Add starts at once.
void TSpeechOutputQueue::Clear()
{
    m_waiting.clear();
    m_speaking = false;
}

QStringList TSpeechOutputQueue::Waiting() const
{
    QStringList texts;
    for (const QString &text : m_waiting)
        texts.append(text);
    return texts;
}

TQtSpeechOutput::TQtSpeechOutput(const QString &engine, QObject *parent)
    : QObject(parent), m_engineName(engine), m_queue([this](const QString &text) { Engine()->say(text); })
{
}

QTextToSpeech *TQtSpeechOutput::Engine() const
{
    if (m_engine != nullptr)
        return m_engine;
    auto *self = const_cast<TQtSpeechOutput *>(this);
    m_engine = m_engineName.isEmpty() ? new QTextToSpeech(self) : new QTextToSpeech(m_engineName, self);
    // Connected only after construction, so an error met while the engine is being built reaches
    // no slot; Speak therefore checks the state itself.
    connect(m_engine, &QTextToSpeech::stateChanged, self, [self](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Ready)
            self->m_queue.Finished();
        else if (state == QTextToSpeech::Error)
            self->m_queue.Clear();
    });
    return m_engine;
}

TQtSpeechOutput::~TQtSpeechOutput() = default;

TSpeechResult TQtSpeechOutput::Speak(const QString &text)
{
    if (Engine()->state() == QTextToSpeech::Error) {
        QString message = m_engine->errorString();
        if (message.isEmpty() && QTextToSpeech::availableEngines().isEmpty())
            message = QStringLiteral("no text-to-speech engine is installed");
        return TSpeechResult::Failure(message);
    }
    m_queue.Add(text);
    return TSpeechResult::Success();
}

QStringList TQtSpeechOutput::Voices() const
{
    QStringList names;
    for (const QVoice &voice : Engine()->availableVoices())
        names.append(voice.name());
    return names;
}

// The first voice with exactly this name is taken; without a match the current voice stays.
bool TQtSpeechOutput::SetVoice(const QString &name)
{
    for (const QVoice &voice : Engine()->availableVoices()) {
        if (voice.name() == name) {
            m_engine->setVoice(voice);
            return true;
        }
    }
    return false;
}

} // namespace lumidor

#include "moc_speech_output.cpp"
