#pragma once

// Speech engines for tests: an output that records what it was asked to say (and fails on
// cue), and a recogniser with the program's JSGF grammar whose engine calls can fail on cue and
// whose "heard" phrases the test feeds in.

#include "program/speech/speech_engine.h"
#include "program/speech/speech_grammar.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lumidor::test {

struct TFakeSpeechLog
{
    QStringList Spoken;
    // The n-th Speak call (0-based) fails with this message; -1: none fails.
    int FailAt = -1;
    QString FailMessage;
    int Calls = 0;
};

class TFakeSpeechOutput final : public ISpeechOutput
{
public:
    explicit TFakeSpeechOutput(std::shared_ptr<TFakeSpeechLog> log) : m_log(std::move(log)) {}
    TSpeechResult Speak(const QString &text) override
    {
        if (m_log->Calls++ == m_log->FailAt)
            return TSpeechResult::Failure(m_log->FailMessage);
        m_log->Spoken.append(text);
        return TSpeechResult::Success();
    }

private:
    std::shared_ptr<TFakeSpeechLog> m_log;
};

// What the fake engine was told, and which call fails.
struct TFakeRecognizerState
{
    enum class Step
    {
        None,
        Connect,
        CreateGrammar,
        ResetGrammar,
        AddRule,
        Load,
        SetState,
    };
    Step Fails = Step::None;
    bool NotInstalled = false;
    QString FailMessage;
    // Phrases whose AddWord fails whatever their words.
    QStringList RefusedPhrases;
    // Words the engine cannot say (lower case).
    QStringList UnknownWords;
    int Connects = 0;
    int Disconnects = 0;
    QStringList Loaded; // each committed grammar's JSGF text
    int State = 0;      // the last grammar state set (1 enabled, 3 exclusive)
};

class TFakeSpeechRecognizer final : public TJsgfRecognizer
{
public:
    explicit TFakeSpeechRecognizer(std::shared_ptr<TFakeRecognizerState> state) : m_state(std::move(state)) {}

    TSpeechResult Connect() override
    {
        ++m_state->Connects;
        if (m_state->Fails == Step::Connect)
            return m_state->NotInstalled ? TSpeechResult::Missing(m_state->FailMessage)
                                         : TSpeechResult::Failure(m_state->FailMessage);
        return TSpeechResult::Success();
    }
    void Disconnect() override { ++m_state->Disconnects; }
    TSpeechResult CreateGrammar() override
    {
        return Fail(Step::CreateGrammar) ? Failure() : TJsgfRecognizer::CreateGrammar();
    }
    TSpeechResult ResetGrammar() override
    {
        return Fail(Step::ResetGrammar) ? Failure() : TJsgfRecognizer::ResetGrammar();
    }
    TSpeechResult AddRule(const QString &name) override
    {
        return Fail(Step::AddRule) ? Failure() : TJsgfRecognizer::AddRule(name);
    }
    TSpeechResult AddWord(const QString &phrase, TSpeechWordType type) override
    {
        if (m_state->RefusedPhrases.contains(phrase))
            return Failure();
        return TJsgfRecognizer::AddWord(phrase, type);
    }
    TSpeechResult SetGrammarState(TGrammarState state) override
    {
        if (Fail(Step::SetState))
            return Failure();
        m_state->State = int(state);
        return TSpeechResult::Success();
    }
    // The engine heard something.
    void Hear(const QString &text, int confidence)
    {
        if (OnRecognition)
            OnRecognition(text, confidence);
    }

protected:
    TSpeechResult LoadGrammar(const QString &jsgf) override
    {
        if (Fail(Step::Load))
            return Failure();
        m_state->Loaded.append(jsgf);
        return TSpeechResult::Success();
    }
    bool KnowsWord(const QString &word) override { return !m_state->UnknownWords.contains(word); }

private:
    using Step = TFakeRecognizerState::Step;
    bool Fail(Step step) const { return m_state->Fails == step; }
    TSpeechResult Failure() const { return TSpeechResult::Failure(m_state->FailMessage); }
    std::shared_ptr<TFakeRecognizerState> m_state;
};

} // namespace lumidor::test
