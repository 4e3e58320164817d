#pragma once

// Speech output on the desktop's text-to-speech engine (speech-dispatcher through Qt). The
// engine speaks one text at a time and a new text would cut the current one off, so the texts
// wait in our own queue and each starts when the one before has been spoken.
//
// Main thread only.

#include "program/speech/speech_engine.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <functional>

class QTextToSpeech;

namespace lumidor {

// The texts waiting behind the one being spoken. A long burst of changes keeps only the
// newest texts: what is said should still be true when it is heard.
class TSpeechOutputQueue
{
public:
    static constexpr std::size_t DefaultLimit = 20;

    explicit TSpeechOutputQueue(std::function<void(const QString &)> startSpeaking,
                                std::size_t limit = DefaultLimit)
        : m_startSpeaking(std::move(startSpeaking)), m_limit(limit)
    {
    }
    // Starts the text at once when nothing is spoken, else queues it (the oldest waiting text
    // makes room when the queue is full).
    void Add(const QString &text);
    // The engine has finished a text: the next one starts.
    void Finished();
    // Drops the waiting texts (the engine failed).
    void Clear();
    bool Speaking() const { return m_speaking; }
    QStringList Waiting() const;
    std::size_t Dropped() const { return m_dropped; }

private:
    std::function<void(const QString &)> m_startSpeaking;
    std::size_t m_limit;
    std::deque<QString> m_waiting;
    bool m_speaking = false;
    std::size_t m_dropped = 0;
};

class TQtSpeechOutput final : public QObject, public ISpeechOutput
{
    Q_OBJECT

public:
    // `engine`: the text-to-speech plugin to use (empty: Qt's default choice).
    explicit TQtSpeechOutput(const QString &engine = QString(), QObject *parent = nullptr);
    ~TQtSpeechOutput() override;

    TSpeechResult Speak(const QString &text) override;
    QStringList Voices() const override;
    bool SetVoice(const QString &name) override;

private:
    // The engine is started with the first text or voice question: a run that never speaks
    // never connects to the speech service.
    QTextToSpeech *Engine() const;

    QString m_engineName;
    mutable QTextToSpeech *m_engine = nullptr;
    TSpeechOutputQueue m_queue;
};

} // namespace lumidor
