// The JSGF grammar of the spoken commands.

#include "program/speech/speech_grammar.h"

namespace lumidor {

// Collects characters into a word and closes it at each separator; empty words are not added, so
// several separators in a row act as one. "Lamp (hall)" gives "lamp hall" as Lexical and is
// refused as LexicalNoSpecialChars.
std::optional<QString> SpokenWords(const QString &phrase, TSpeechWordType type)
{
    QStringList words;
    QString word;
    bool special = false;
    auto endWord = [&] {
        // An apostrophe belongs inside a word ("kid's"), not around it.
        while (word.startsWith(QLatin1Char('\'')))
            word.remove(0, 1);
        while (word.endsWith(QLatin1Char('\'')))
            word.chop(1);
        if (!word.isEmpty())
            words.append(word);
        word.clear();
    };
    for (const QChar c : phrase) {
        if (c.isLetterOrNumber() || c == QLatin1Char('\'')) {
            word += c.toLower();
        } else {
            // A blank ends a word too, but does not make the phrase special.
            special = special || !c.isSpace();
            endWord();
        }
    }
    // The last word has no separator after it and is still open here.
    endWord();
    if (words.isEmpty() || (special && type == TSpeechWordType::LexicalNoSpecialChars))
        return std::nullopt;
    return words.join(QLatin1Char(' '));
}

void TJsgfGrammar::Reset()
{
    m_rule.clear();
    m_alternatives.clear();
}

bool TJsgfGrammar::Add(const QString &phrase, TSpeechWordType type)
{
    const std::optional<QString> words = SpokenWords(phrase, type);
    if (!words)
        return false;
    // Different phrases can come to the same words: "TV/Radio On" and "TV Radio On" both give "tv
    // radio on", listed once.
    if (!m_alternatives.contains(*words))
        m_alternatives.append(*words);
    return true;
}

QString TJsgfGrammar::Text() const
{
    QString text = QStringLiteral("#JSGF V1.0;\n\ngrammar ") + GrammarName + QStringLiteral(";\n\npublic <") +
                   m_rule + QStringLiteral("> =");
    // A rule with nothing after the equals sign would not be valid JSGF.
    if (m_alternatives.isEmpty())
        return text + QStringLiteral(" <VOID>;\n");
    // The first alternative stands alone and each later one follows a "|", which JSGF reads as a
    // choice.
    for (int i = 0; i < m_alternatives.size(); ++i)
        text += (i == 0 ? QStringLiteral("\n    ") : QStringLiteral("\n  | ")) + m_alternatives[i];
    return text + QStringLiteral(";\n");
}

TSpeechResult TJsgfRecognizer::CreateGrammar()
{
    // From here on ResetGrammar and AddRule are accepted; both refuse before this.
    m_created = true;
    m_hasRule = false;
    m_grammar.Reset();
    return TSpeechResult::Success();
}

TSpeechResult TJsgfRecognizer::ResetGrammar()
{
    if (!m_created)
        return TSpeechResult::Failure(QStringLiteral("no grammar"));
    m_hasRule = false;
    m_grammar.Reset();
    return TSpeechResult::Success();
}

TSpeechResult TJsgfRecognizer::AddRule(const QString &name)
{
    if (!m_created)
        return TSpeechResult::Failure(QStringLiteral("no grammar"));
    // A rule name is a JSGF identifier.
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            return TSpeechResult::Failure(QStringLiteral("invalid rule name"));
    }
    // The loop above lets an empty name through, so it is caught here, as is a second rule without
    // a reset in between.
    if (name.isEmpty() || m_hasRule)
        return TSpeechResult::Failure(QStringLiteral("invalid rule name"));
    m_grammar.SetRule(name);
    m_hasRule = true;
    return TSpeechResult::Success();
}

TSpeechResult TJsgfRecognizer::AddWord(const QString &phrase, TSpeechWordType type)
{
    if (!m_hasRule)
        return TSpeechResult::Failure(QStringLiteral("no rule"));
    // A phrase refused by SpokenWords skips the word check and fails in Add as an ordinary
    // failure, which lets the caller try again as Lexical. An unknown word returns before Add,
    // leaving the grammar unchanged.
    if (const std::optional<QString> words = SpokenWords(phrase, type)) {
        for (const QString &word : words->split(QLatin1Char(' '))) {
            if (!KnowsWord(word))
                return TSpeechResult::Unsayable(QStringLiteral("no pronunciation for \"") + word +
                                                QStringLiteral("\""));
        }
    }
    if (!m_grammar.Add(phrase, type))
        return TSpeechResult::Failure(QStringLiteral("no word to say"));
    return TSpeechResult::Success();
}

TSpeechResult TJsgfRecognizer::CommitRules()
{
    if (!m_hasRule)
        return TSpeechResult::Failure(QStringLiteral("no rule"));
    // The engine gets the text only here; the calls before it change just the stored rule and
    // alternatives.
    return LoadGrammar(m_grammar.Text());
}

} // namespace lumidor
