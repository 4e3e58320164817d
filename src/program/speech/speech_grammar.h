#pragma once

// The recognition grammar in JSGF, the text form the recogniser loads: one public rule whose
// alternatives are the phrases, each written as the lower-case words a speaker says. A name
// with characters no word holds ("Lamp (hall)", "TV/Radio") is said as the words around them;
// a phrase with no word left cannot be said and is refused.

#include "program/speech/speech_engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumidor {

// The words of a phrase as the recogniser hears them: lower case, single blanks. With
// LexicalNoSpecialChars any character besides letters, digits, apostrophes and blanks refuses
// the phrase; with Lexical such characters separate words. No word: refused.
std::optional<QString> SpokenWords(const QString &phrase, TSpeechWordType type);

class TJsgfGrammar
{
public:
    static inline const QString GrammarName = QStringLiteral("lumidor");

    // No rule and no phrase.
    void Reset();
    void SetRule(const QString &name) { m_rule = name; }
    QString Rule() const { return m_rule; }
    // Adds the phrase's words as an alternative (a repeat is kept once); false when refused.
    bool Add(const QString &phrase, TSpeechWordType type);
    QStringList Alternatives() const { return m_alternatives; }
    // The grammar's text; an empty rule is <VOID> (it matches nothing).
    QString Text() const;

private:
    QString m_rule;
    QStringList m_alternatives;
};

// A recogniser whose grammar is kept as JSGF text and handed to the engine when committed.
class TJsgfRecognizer : public ISpeechRecognizer
{
public:
    TSpeechResult CreateGrammar() override;
    TSpeechResult ResetGrammar() override;
    TSpeechResult AddRule(const QString &name) override;
    TSpeechResult AddWord(const QString &phrase, TSpeechWordType type) override;
    TSpeechResult CommitRules() override;
    const TJsgfGrammar &Grammar() const { return m_grammar; }

protected:
    // The committed grammar goes to the engine.
    virtual TSpeechResult LoadGrammar(const QString &jsgf) = 0;
    // Whether the engine can say a word (lower case, as SpokenWords gives it).
    virtual bool KnowsWord(const QString &) { return true; }

private:
    bool m_created = false;
    bool m_hasRule = false;
    TJsgfGrammar m_grammar;
};

} // namespace lumidor
