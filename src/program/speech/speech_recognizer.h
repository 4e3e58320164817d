#pragma once

// The program's speech recogniser: pocketsphinx with the US English model, listening to the
// default microphone on a worker thread and decoding against the house's JSGF grammar. A phrase
// with a word outside the model's pronunciation dictionary is refused as unsayable. What it
// hears is handed to the main thread.

#include "program/speech/speech_grammar.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace lumidor {

std::unique_ptr<ISpeechRecognizer> CreateSpeechRecognizer();

class TPocketSphinxRecognizer final : public QObject, public TJsgfRecognizer
{
    Q_OBJECT

public:
    // The model's folder holds the acoustic model "en-us" and the dictionary "cmudict-en-us.dict".
    static inline const QString DefaultModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

    // Without `listen` no microphone is opened and nothing is heard (the grammar still loads).
    explicit TPocketSphinxRecognizer(QString modelFolder = DefaultModelFolder, bool listen = true);
    ~TPocketSphinxRecognizer() override;

    // Missing when the model is not installed; a failure when no microphone can be opened.
    TSpeechResult Connect() override;
    void Disconnect() override;
    TSpeechResult SetGrammarState(TGrammarState state) override;

protected:
    TSpeechResult LoadGrammar(const QString &jsgf) override;
    bool KnowsWord(const QString &word) override;

private:
    struct TEngine;
    void StartListening();
    void StopListening();
    void Listen();

    QString m_modelFolder;
    bool m_listen;
    std::unique_ptr<TEngine> m_engine;
    bool m_grammarLoaded = false;
    bool m_active = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace lumidor
