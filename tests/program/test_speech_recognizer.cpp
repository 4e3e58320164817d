// The program's recogniser on the installed US English model (no microphone in tests): a
// missing model is reported as no engine, phrases must be made of words the model can say,
// and the house's grammar loads.

#include "program/speech/speech_recognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumidor::test {
namespace {

TEST(PocketSphinxRecognizerTest, AMissingModelIsNoEngine)
{
    QTemporaryDir empty;
    TPocketSphinxRecognizer recognizer(empty.path());
    const TSpeechResult result = recognizer.Connect();
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.NotInstalled);
}

TEST(PocketSphinxRecognizerTest, PhrasesOfKnownWordsMakeAGrammarTheDecoderLoads)
{
    if (!QFileInfo(TPocketSphinxRecognizer::DefaultModelFolder).isDir())
        GTEST_SKIP() << "the speech model is not installed";
    TPocketSphinxRecognizer recognizer(TPocketSphinxRecognizer::DefaultModelFolder, false);
    ASSERT_TRUE(recognizer.Connect().Ok);
    ASSERT_TRUE(recognizer.CreateGrammar().Ok);
    ASSERT_TRUE(recognizer.AddRule(QStringLiteral("Start")).Ok);
    const struct
    {
        const char *phrase;
        TSpeechWordType type;
        bool taken;
    } cases[] = {
        {"Kitchen All lights off", TSpeechWordType::LexicalNoSpecialChars, true},
        {"All units on (extended)", TSpeechWordType::LexicalNoSpecialChars, false},
        {"All units on (extended)", TSpeechWordType::Lexical, true},
        {"Lumidorlamp On", TSpeechWordType::Lexical, false}, // no such word in the dictionary
        {"Play", TSpeechWordType::LexicalNoSpecialChars, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(recognizer.AddWord(QString::fromUtf8(c.phrase), c.type).Ok, c.taken) << c.phrase;
    const TSpeechResult unknown =
        recognizer.AddWord(QStringLiteral("Lumidorlamp On"), TSpeechWordType::Lexical);
    EXPECT_EQ(unknown.Message, QStringLiteral("no pronunciation for \"lumidorlamp\""));
    EXPECT_TRUE(unknown.UnknownWord);
    EXPECT_TRUE(recognizer.CommitRules().Ok);
    EXPECT_TRUE(recognizer.SetGrammarState(TGrammarState::Exclusive).Ok);
    recognizer.Disconnect();
}

} // namespace
} // namespace lumidor::test
