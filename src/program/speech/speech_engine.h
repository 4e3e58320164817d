#pragma once

// The speech engines as the program sees them: an output that speaks texts one after the other,
// and a recogniser that listens for the phrases of one grammar. The program's own adapters
// (speech_output.h, speech_recognizer.h) sit on the desktop's engines; tests plug in fakes.
//
// Main thread only.

#include <QString>
#include <QStringList>

#include <functional>

namespace lumidor {

// The outcome of one engine call. A failure may come without a message.
struct TSpeechResult
{
    bool Ok = true;
    // The engine is not there at all (only Connect reports it).
    bool NotInstalled = false;
    QString Message;
    // A phrase holds a word the engine cannot say (only AddWord reports it): that phrase alone
    // is refused, the engine goes on working.
    bool UnknownWord = false;

    static TSpeechResult Success() { return {}; }
    static TSpeechResult Failure(const QString &message = QString()) { return {false, false, message}; }
    static TSpeechResult Missing(const QString &message = QString()) { return {false, true, message}; }
    static TSpeechResult Unsayable(const QString &message) { return {false, false, message, true}; }
};

class ISpeechOutput
{
public:
    virtual ~ISpeechOutput() = default;
    // Queues the text behind what is being spoken and returns at once.
    virtual TSpeechResult Speak(const QString &text) = 0;
    // The installed voices' names (for the options dialog), and the voice to speak with from
    // now on; false when there is no such voice (the engine's default keeps speaking).
    virtual QStringList Voices() const { return {}; }
    virtual bool SetVoice(const QString &) { return false; }
};

// How a phrase goes into the grammar: first as plain words (letters, digits and apostrophes
// only), and when it holds other characters, as the words that remain without them.
enum class TSpeechWordType
{
    Lexical = 1,
    LexicalNoSpecialChars = 3,
};

// The state of the grammar: listened to beside other programs' grammars, or alone.
enum class TGrammarState
{
    Enabled = 1,
    Exclusive = 3,
};

// How sure the recogniser is of a result.
namespace RecognitionConfidence {
inline constexpr int Low = -1;
inline constexpr int Normal = 0;
inline constexpr int High = 1;
} // namespace RecognitionConfidence

class ISpeechRecognizer
{
public:
    virtual ~ISpeechRecognizer() = default;

    virtual TSpeechResult Connect() = 0;
    // Errors are ignored.
    virtual void Disconnect() = 0;
    virtual TSpeechResult CreateGrammar() = 0;
    virtual TSpeechResult ResetGrammar() = 0;
    // The one top-level rule, active by default.
    virtual TSpeechResult AddRule(const QString &name) = 0;
    // One alternative of the rule.
    virtual TSpeechResult AddWord(const QString &phrase, TSpeechWordType type) = 0;
    // Commits the rule and makes it active.
    virtual TSpeechResult CommitRules() = 0;
    virtual TSpeechResult SetGrammarState(TGrammarState state) = 0;

    // Set by the owner; the engine calls it in the main thread with the words it heard and the
    // confidence (RecognitionConfidence).
    std::function<void(const QString &text, int confidence)> OnRecognition;
};

} // namespace lumidor
