#pragma once

// Speech output and recognition. Texts to speak arrive from any thread in the window's locked
// queue and are handed to the output engine in the main thread, which speaks them one
// after the other. Recognition listens for one grammar built from the house: house-wide
// phrases, four per room and the switching phrases of each device; a phrase heard with high
// confidence runs the command it was registered with.
//
// A failing engine switches its side off for the rest of the run; the program goes on. A phrase
// with a word the engine cannot say (a device or room name) is left out alone.
//
// Main thread only (the queue's filler runs in any thread).

#include "program/program_commands.h"
#include "program/speech/speech_engine.h"

#include "comm/x10.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace lumidor {

class THouse;
class TRoom;
class TDevice;

// A room's house command (the room's devices switched as one macro).
struct TRoomSpeechAction
{
    QPointer<TRoom> Room;
    TX10Function Function = TX10Function::AllUnitsOff;
};

// A device's switching function.
struct TDeviceSpeechAction
{
    QPointer<TDevice> Device;
    TX10Function Function = TX10Function::On;
};

// A command of a computer-side unit (media player, computer power).
struct TPCSpeechAction
{
    enum TCommand : std::uint8_t
    {
        Play = 0,
        Stop = 1,
        Next = 2,
        Previous = 3,
        Restart = 4,
        ShutDown = 5,
        Sleep = 6,
        Hibernate = 7,
    };
    THouseCode House = FirstHouseCode;
    TUnitCode Unit = FirstUnitCode;
    TCommand Command = Play;
};

// What a phrase runs: one of the program's commands (the house-wide phrases) or one of the actions
// above.
using TSpeechObject = std::variant<TProgramCommand, TRoomSpeechAction, TDeviceSpeechAction, TPCSpeechAction>;

struct TSpeechPhrase
{
    QString Phrase; // as registered ("Kitchen All lights off")
    QString Words;  // as the recogniser hears it ("kitchen all lights off")
    TSpeechObject Object;
};

class TSpeech
{
public:
    using TRecognizerFactory = std::function<std::unique_ptr<ISpeechRecognizer>()>;

    // `house` answers the shown house (nullptr: none); the factory makes the recogniser when
    // recognition first starts (nullptr: no engine).
    TSpeech(std::function<THouse *()> house, std::unique_ptr<ISpeechOutput> output,
            TRecognizerFactory recognizerFactory);
    ~TSpeech();
    TSpeech(const TSpeech &) = delete;
    TSpeech &operator=(const TSpeech &) = delete;

    // Runs one of the program's commands (nothing while it is disabled).
    std::function<void(TProgramCommand)> ExecuteCommand;
    // Tells the user why recognition cannot start (an error box).
    std::function<void(const QString &)> ShowError;

    // ---- Output ----------------------------------------------------------------------------
    // The handler of the speak message: hands every queued text to the engine, under the
    // queue's lock. After a failure the texts are dropped.
    void WMSpeak(std::mutex &lock, QStringList &texts);
    bool SpeechOutputOK() const { return m_speechOutputOK; }
    ISpeechOutput *Output() const { return m_output.get(); }

    // ---- Recognition -----------------------------------------------------------------------
    // The setting "Speech recognition".
    bool SpeechRecognition() const { return m_speechRecognition; }
    void SetSpeechRecognition(bool on) { m_speechRecognition = on; }
    bool RecognitionOK() const { return m_recognitionOK; }
    bool Listening() const { return m_listening; }
    void StartSpeechRecognition();
    void StopSpeechRecognition();
    void SetRecognitionExclusive() { SetMode(true); }
    void SetRecognitionNonExclusive() { SetMode(false); }
    // Builds the grammar from the house anew.
    void UpdateGrammar();
    // The recognition event.
    void OnSpeechRecognition(const QString &text, int confidence);
    const QList<TSpeechPhrase> &SpeechPhrases() const { return m_phrases; }

    // Registration of one phrase (only while recognition works).
    void AddSpeechPhrase(const QString &phrase, const TSpeechObject &object);
    void AddRoomSpeechPhrases(TRoom &room);
    void AddDeviceSpeechPhrases(TDevice &device);

private:
    void SetMode(bool exclusive);
    // Logs "<what> (<message>)" or "<what>" and switches recognition off.
    void RecognitionFailed(const QString &what, const TSpeechResult &result);
    void Run(const TSpeechObject &object);

    std::function<THouse *()> m_house;
    std::unique_ptr<ISpeechOutput> m_output;
    TRecognizerFactory m_recognizerFactory;
    std::unique_ptr<ISpeechRecognizer> m_recognizer;
    bool m_speechOutputOK = true;
    bool m_recognitionOK = true;
    bool m_speechRecognition = false;
    bool m_listening = false;
    bool m_grammarCreated = false;
    QList<TSpeechPhrase> m_phrases;
    // Phrases left out because the engine cannot say one of their words (logged once each).
    QSet<QString> m_leftOutPhrases;
};

} // namespace lumidor
