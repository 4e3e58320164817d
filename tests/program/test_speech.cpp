// Speech recognition built from the house: the grammar's text, the phrase each room and device
// answers to and the command it runs, what is skipped, and how engine failures switch
// recognition off. Speech output: the queued texts handed to the engine in order, and dropped
// after the engine failed.

#include "program/speech/speech.h"
#include "program/speech/speech_grammar.h"
#include "program/speech/speech_output.h"
#include "program/speech/speech_recognizer.h"

#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "fake_speech.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"
#include "support/fake_house_services.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>

// Drives TSpeech with fake engines. A phrase given to the fake recogniser's Hear() passes through
// TSpeech and comes out as controller calls, macro runs or program commands, which Effects()
// collects. The state objects `engine` and `spoken` are shared with the fakes, so a test sets
// failures there before Start() and reads the outcome afterwards. The grammar is built at the
// start, so BuildHouse() comes first, and later changes to the house need UpdateGrammar(). The
// word, grammar and queue tests at both ends need no fixture.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumidor::test {
namespace {

// The source expected after "src=" in the recorded effects. The room test also passes it to
// ExecuteRoomCommand() itself, so that both recordings compare equal.
const QString Here = QStringLiteral("192.0.2.10");

// A program command as the effects show it.
QString Command(TProgramCommand command)
{
    // The bare enum number is enough, because expected and recorded commands both pass through
    // here. The prefix keeps them apart from controller calls and macro runs in the joined list.
    return QStringLiteral("command ") + QString::number(int(command));
}

// Fixture with a house, recorders for what it sends, and a speech object on fakes. Members are
// destroyed in reverse order, so the house goes before the controller, shell and data folder it
// was given.
class SpeechTest : public ::testing::Test
{
protected:
    SpeechTest()
    {
        // Set up before the settings are created again, so that they come into being with the
        // temporary environment in place. Freeing first drops what an earlier test wrote, such as
        // the exclusive mode flag.
        xdg = std::make_unique<TempXdg>();
        ResetLogForTests();
        FreeSettings();
        CreateSettings();
        controller.RecordApplied = true;
        house.SetController(&controller);
        house.SetShell(&shell);
        house.SetDataFolder(dataDir.path());
        MakeSpeech();
    }
    ~SpeechTest() override
    {
        // The callbacks append to `commands` and `errors`, which are declared after `speech` and
        // would be destroyed before it. Resetting here ends the speech object while these, the
        // house and the settings still exist.
        speech.reset();
        FreeSettings();
        ResetLogForTests();
    }

    // A fresh speech object on the fake engines of `spoken` and `engine`.
    void MakeSpeech()
    {
        // The house is passed as a function and the recogniser as a factory, so both are looked up
        // when TSpeech asks for them. The factory reads `engine` at that moment, which lets a test
        // swap in a new state object and call this again.
        speech =
            std::make_unique<TSpeech>([this] { return &house; }, std::make_unique<TFakeSpeechOutput>(spoken),
                                      [this]() -> std::unique_ptr<ISpeechRecognizer> {
                                          auto made = std::make_unique<TFakeSpeechRecognizer>(engine);
                                          // Ownership goes to the speech object; the raw pointer
                                          // is kept so that tests can call Hear(). It is null
                                          // until the factory has run and may be used only while
                                          // the speech object keeps that recogniser.
                                          recognizer = made.get();
                                          return made;
                                      });
        Wire();
    }
    // What the speech object runs and tells is recorded.
    void Wire()
    {
        speech->ExecuteCommand = [this](TProgramCommand command) { commands.append(Command(command)); };
        speech->ShowError = [this](const QString &text) { errors.append(text); };
    }
    // No house code or unit number is passed in, so tests read them from the returned device, or
    // rely on the order of creation: the first two devices of BuildHouse() are found as A1 and A2.
    TDevice *Add(TRoom *room, TUnitType type, const QString &name)
    {
        TDevice *device = house.CreateDevice(*room, type);
        EXPECT_NE(device, nullptr);
        device->SetCaption(name);
        return device;
    }
    // Kitchen: a dimmable lamp (A1) and an appliance (A2); Hall: a macro unit and a media player.
    void BuildHouse()
    {
        // The order of these calls is part of the expected results: the grammar lists rooms and
        // devices in it, and tests take the kitchen as Room(0).
        TRoom *kitchen = house.AddRoom(QStringLiteral("Kitchen"));
        // Type 7 gets Dim and Bright phrases besides On and Off, while type 1 below gets just On
        // and Off.
        Add(kitchen, 7, QStringLiteral("Ceiling"));
        Add(kitchen, 1, QStringLiteral("Kettle #2")); // "#" is no part of a word
        TRoom *hall = house.AddRoom(QStringLiteral("Hall"));
        night = Add(hall, UnitTypeMacro, QStringLiteral("Night"));
        // Switches A1 on without delay, which the shell records as "A 1 On delay=0" after the line
        // that names the run.
        night->OnMacro->Add(TMacroAction('A', 1, TX10Function::On, {}, 0, {}, false, 0));
        night->MacrosChanged();
        player = Add(hall, UnitTypeMediaPlayer, QStringLiteral("Player"));
    }
    void Start()
    {
        // The setting has to be on before the start; StartSpeechRecognition() alone builds no
        // grammar while it is off.
        speech->SetSpeechRecognition(true);
        speech->StartSpeechRecognition();
    }
    // The log lines without their time stamps.
    static QStringList Log()
    {
        QStringList lines;
        // Everything after the first " : " is kept, so a later one inside the message survives.
        // "SAPI: Not installed" is not cut, since its colon has no space before it. Reading leaves
        // the lines pending, so a test can call Log() repeatedly.
        for (const QString &line : PendingLogLines())
            lines.append(line.section(QStringLiteral(" : "), 1));
        return lines;
    }
    // What a recognised phrase did: controller calls, macro runs and program commands.
    QStringList Effects() const { return controller.Calls() + shell.MacroRuns + commands; }
    // What hearing the phrase with high confidence did.
    QStringList EffectsOf(const char *heard)
    {
        // Clearing first makes the result belong to this phrase alone. Start() must have run
        // before, otherwise there is no recogniser to hear it.
        ClearEffects();
        recognizer->Hear(QString::fromUtf8(heard), RecognitionConfidence::High);
        return Effects();
    }
    void ClearEffects()
    {
        // Log lines and error boxes are left alone; tests that compare the whole log reset it
        // themselves.
        controller.ClearCalls();
        shell.MacroRuns.clear();
        commands.clear();
    }

    std::unique_ptr<TempXdg> xdg;
    QTemporaryDir dataDir;
    TRecordingHouseController controller;
    TFakeHouseShell shell;
    THouse house;
    std::shared_ptr<TFakeSpeechLog> spoken = std::make_shared<TFakeSpeechLog>();
    std::shared_ptr<TFakeRecognizerState> engine = std::make_shared<TFakeRecognizerState>();
    // Owned by `speech`; set when its factory runs, not when the speech object is made.
    TFakeSpeechRecognizer *recognizer = nullptr;
    std::unique_ptr<TSpeech> speech;
    QStringList commands;
    QStringList errors;
    // This and `player` stay null until BuildHouse() has run.
    TDevice *night = nullptr;
    TDevice *player = nullptr;
};

// ---- The grammar ---------------------------------------------------------------------------------

TEST(SpokenWordsTest, PhrasesBecomeTheWordsASpeakerSays)
{
    using W = TSpeechWordType;
    // LexicalNoSpecialChars refuses a phrase with brackets, while Lexical turns such characters
    // into word breaks: "TV/Radio On" becomes "tv radio on". An apostrophe stays inside a word
    // ("kid's") but is dropped at its edges ("'Quoted'"). A phrase that leaves no word is refused
    // even as Lexical.
    const struct
    {
        const char *phrase;
        W type;
        const char *words; // nullptr: refused
    } cases[] = {
        {"Kitchen All lights off", W::LexicalNoSpecialChars, "kitchen all lights off"},
        {"  Hall   Lamp  On ", W::LexicalNoSpecialChars, "hall lamp on"},
        {"Kid's room On", W::LexicalNoSpecialChars, "kid's room on"},
        {"Lamp 2 On", W::LexicalNoSpecialChars, "lamp 2 on"},
        {"All units on (extended)", W::LexicalNoSpecialChars, nullptr},
        {"All units on (extended)", W::Lexical, "all units on extended"},
        {"TV/Radio On", W::Lexical, "tv radio on"},
        {"'Quoted' Off", W::Lexical, "quoted off"},
        {"Küche Licht On", W::LexicalNoSpecialChars, "küche licht on"},
        {"*** ?!", W::Lexical, nullptr},
        {"", W::Lexical, nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> words = SpokenWords(QString::fromUtf8(c.phrase), c.type);
        // A null `words` must be told apart from an empty text, as a refusal is an empty optional.
        // In the other branch the "<refused>" fallback makes an unexpected refusal readable in the
        // failure message.
        if (c.words == nullptr)
            EXPECT_FALSE(words.has_value()) << c.phrase;
        else
            EXPECT_EQ(words.value_or(QStringLiteral("<refused>")), QString::fromUtf8(c.words)) << c.phrase;
    }
}

TEST(JsgfGrammarTest, AnEmptyRuleMatchesNothingAndRepeatsAreKeptOnce)
{
    TJsgfGrammar grammar;
    grammar.SetRule(QStringLiteral("Start"));
    // In JSGF <VOID> can never be spoken, so a rule without alternatives is still valid text and
    // matches nothing.
    EXPECT_EQ(grammar.Text(),
              QStringLiteral("#JSGF V1.0;\n\ngrammar lumidor;\n\npublic <Start> = <VOID>;\n"));
    EXPECT_TRUE(grammar.Add(QStringLiteral("Play"), TSpeechWordType::LexicalNoSpecialChars));
    // A repeat counts as taken although nothing is added. Both phrases become "play" before they
    // are compared, so the difference in case does not make a second alternative.
    EXPECT_TRUE(grammar.Add(QStringLiteral("play"), TSpeechWordType::LexicalNoSpecialChars));
    EXPECT_FALSE(grammar.Add(QStringLiteral("(!)"), TSpeechWordType::Lexical));
    EXPECT_EQ(grammar.Alternatives(), QStringList{QStringLiteral("play")});
}

TEST_F(SpeechTest, TheGrammarOfATwoRoomHouse)
{
    BuildHouse();
    Start();
    ASSERT_TRUE(speech->RecognitionOK());
    // last() on an empty list is not allowed, so the test has to end here if nothing was loaded.
    ASSERT_FALSE(engine->Loaded.isEmpty());
    // The whole text is compared, so the order counts too: program commands first, then each
    // room's four phrases followed by its devices. Names appear as spoken words, "Kettle #2" as
    // "kettle 2". The media player's caption does not appear; it answers to play, next, previous
    // and stop.
    EXPECT_EQ(engine->Loaded.last(), QStringLiteral("#JSGF V1.0;\n"
                                                    "\n"
                                                    "grammar lumidor;\n"
                                                    "\n"
                                                    "public <Start> =\n"
                                                    "    all units off\n"
                                                    "  | all lights on\n"
                                                    "  | all lights off\n"
                                                    "  | status request\n"
                                                    "  | hail request\n"
                                                    "  | open all shutters for all house codes\n"
                                                    "  | close all shutters for all house codes\n"
                                                    "  | open all shutters\n"
                                                    "  | close all shutters\n"
                                                    "  | all units on extended\n"
                                                    "  | all units off extended\n"
                                                    "  | kitchen all units on\n"
                                                    "  | kitchen all units off\n"
                                                    "  | kitchen all lights on\n"
                                                    "  | kitchen all lights off\n"
                                                    "  | ceiling on\n"
                                                    "  | ceiling off\n"
                                                    "  | ceiling dim\n"
                                                    "  | ceiling bright\n"
                                                    "  | kettle 2 on\n"
                                                    "  | kettle 2 off\n"
                                                    "  | hall all units on\n"
                                                    "  | hall all units off\n"
                                                    "  | hall all lights on\n"
                                                    "  | hall all lights off\n"
                                                    "  | night on\n"
                                                    "  | night off\n"
                                                    "  | play\n"
                                                    "  | next\n"
                                                    "  | previous\n"
                                                    "  | stop;\n"));
    EXPECT_EQ(engine->State, int(TGrammarState::Enabled));
    EXPECT_TRUE(Log().contains(QStringLiteral("Starting speech recognition")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Updating grammar")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Setting speech recognition to non-exclusive mode")));
}

// ---- Recognised phrases -----------------------------------------------------------------------

TEST_F(SpeechTest, ARecognisedPhraseRunsExactlyItsCommand)
{
    BuildHouse();
    Start();
    ASSERT_NE(recognizer, nullptr);
    // Read from the device, so the expected text follows whatever duration the house gives a new
    // lamp.
    const QString dur = QString::number(int(house.FindDevice('A', 1)->DimDuration));
    const QString media = QChar::fromLatin1(player->House) + QLatin1Char(' ') + QString::number(player->Unit);
    // Case does not matter, and the extended commands are found with or without their brackets.
    // For the player, Play and Stop arrive as On and Off, Next and Previous as Bright and Dim.
    // "Night On" leaves two entries, the run with the macro's name and then its action.
    const struct
    {
        const char *heard;
        QStringList effects;
    } cases[] = {
        {"Ceiling On", {"Q A 1 On ext=0 dims=5 dur=" + dur + " trig=1 src=" + Here}},
        {"ceiling dim", {"Q A 1 Dim ext=0 dims=5 dur=" + dur + " trig=1 src=" + Here}},
        {"CEILING BRIGHT", {"Q A 1 Bright ext=0 dims=5 dur=" + dur + " trig=1 src=" + Here}},
        {"kettle 2 off",
         {"Q A 2 Off ext=0 dims=5 dur=" + QString::number(int(house.FindDevice('A', 2)->DimDuration)) +
          " trig=1 src=" + Here}},
        {"Night On", {"run src=" + Here + " name=" + night->OnMacro->Name, "A 1 On delay=0"}},
        {"Play", {"A " + media + " On ext=0 dims=0 dur=0 trig=1 src=" + Here}},
        {"Stop", {"A " + media + " Off ext=0 dims=0 dur=0 trig=1 src=" + Here}},
        {"Next", {"A " + media + " Bright ext=0 dims=0 dur=0 trig=1 src=" + Here}},
        {"Previous", {"A " + media + " Dim ext=0 dims=0 dur=0 trig=1 src=" + Here}},
        {"All lights on", {Command(TProgramCommand::AllLightsOn)}},
        {"Status request", {Command(TProgramCommand::StatusRequest)}},
        {"All units on (extended)", {Command(TProgramCommand::AllUnitsOnExtendedAHC)}},
        {"all units off extended", {Command(TProgramCommand::AllUnitsOffExtendedAHC)}},
        {"Open all shutters", {Command(TProgramCommand::OpenAllShuttersAHC)}},
        {"Open all shutters for all house codes", {Command(TProgramCommand::OpenAllShutters)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EffectsOf(c.heard), c.effects) << c.heard;
}

TEST_F(SpeechTest, RoomPhrasesSwitchTheRoomsDevicesWithTheirHouseFunction)
{
    BuildHouse();
    Start();
    // What the kitchen's own All lights off sends (the lamps that take it).
    house.Room(0)->ExecuteRoomCommand(Here, TX10Function::AllLightsOff);
    // A copy, because EffectsOf() clears shell.MacroRuns before each phrase.
    const QStringList lightsOff = shell.MacroRuns;
    // Nothing follows "name=" because a room command runs without a macro name, unlike the Night
    // unit's macro. "All units off" reaches both kitchen devices in one action, "A 1,2 Off",
    // whereas "All lights on" takes in just the lamp A1.
    const QString run = QStringLiteral("run src=") + Here + QStringLiteral(" name=");
    const struct
    {
        const char *heard;
        QStringList effects;
    } cases[] = {
        {"Kitchen All units off", {run, "A 1,2 Off delay=0"}},
        {"Kitchen All units on", {run, "A 1,2 On delay=0"}},
        {"Kitchen All lights on", {run, "A 1 On delay=0"}},
        {"Kitchen All lights off", lightsOff},
        {"Hall All units off", {}}, // a macro unit and a media player take no room commands
    };
    for (const auto &c : cases)
        EXPECT_EQ(EffectsOf(c.heard), c.effects) << c.heard;
}

TEST_F(SpeechTest, UnknownOrUnsurePhrasesDoNothing)
{
    BuildHouse();
    Start();
    // Normal confidence is already too low, even for a phrase the house knows. An unknown or empty
    // text at high confidence is dropped for another reason and so leaves no "skipped" line.
    const struct
    {
        const char *heard;
        int confidence;
        bool skippedAsUnsure;
    } cases[] = {
        {"Garage On", RecognitionConfidence::High, false},
        {"", RecognitionConfidence::High, false},
        {"Ceiling On", RecognitionConfidence::Normal, true},
        {"Ceiling On", RecognitionConfidence::Low, true},
    };
    for (const auto &c : cases) {
        // The log is compared as a whole below, so the lines from Start() and from the previous
        // case must go first.
        ResetLogForTests();
        ClearEffects();
        recognizer->Hear(QString::fromUtf8(c.heard), c.confidence);
        EXPECT_TRUE(Effects().isEmpty()) << c.heard;
        QStringList expected{QStringLiteral("Recognized: ") + QString::fromUtf8(c.heard) +
                             QStringLiteral(" with confidence of: ") + QString::number(c.confidence)};
        if (c.skippedAsUnsure)
            expected.append(QStringLiteral("Text skipped because of too low confidence"));
        // An exact comparison: it also proves that an unknown phrase adds nothing after its
        // "Recognized" line.
        EXPECT_EQ(Log(), expected) << c.heard;
    }
}

TEST_F(SpeechTest, PlayActsOnTheFirstMediaPlayerRegistered)
{
    BuildHouse();
    // Created after the hall's player but placed in the first room, so the test tells the order of
    // rooms from the order of creation.
    TDevice *second = Add(house.Room(0), UnitTypeMediaPlayer, QStringLiteral("Radio"));
    ASSERT_NE(second, nullptr);
    Start();
    // The first room's player comes first in the house's order.
    recognizer->Hear(QStringLiteral("Play"), RecognitionConfidence::High);
    const QStringList calls = controller.Calls();
    // Exactly one call shows that the hall's player stays untouched, and guards the index below.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("A ") + QChar::fromLatin1(second->House) +
                                    QLatin1Char(' ') + QString::number(second->Unit) + QStringLiteral(" On")))
        << calls[0].toStdString();
}

TEST_F(SpeechTest, ARenamedDeviceAnswersToItsNewNameOnceTheGrammarIsRebuilt)
{
    BuildHouse();
    Start();
    house.FindDevice('A', 2)->SetCaption(QStringLiteral("Toaster"));
    speech->UpdateGrammar(); // what the window's change mark does
    // The effects are not cleared between the two phrases, so the single call counted below also
    // confirms that the old name did nothing.
    recognizer->Hear(QStringLiteral("kettle 2 on"), RecognitionConfidence::High);
    EXPECT_TRUE(Effects().isEmpty());
    recognizer->Hear(QStringLiteral("Toaster On"), RecognitionConfidence::High);
    ASSERT_EQ(controller.Calls().size(), 1);
    EXPECT_TRUE(controller.Calls()[0].startsWith(QStringLiteral("Q A 2 On")));
    // The leading bar and the line end pin a whole alternative that is neither the first nor the
    // last of the rule.
    EXPECT_TRUE(engine->Loaded.last().contains(QStringLiteral("| toaster on\n")));
}

TEST_F(SpeechTest, ARemovedDeviceIsNotRunEvenBeforeTheRebuild)
{
    BuildHouse();
    Start();
    // The loaded grammar still holds the phrase, so an engine could still report it. The device
    // has to be looked for when the phrase is heard, not taken from the build.
    house.RemoveDeviceFromRoom(house.FindDevice('A', 2));
    // Drops whatever the removal itself may have sent, so that the check below sees just the
    // effect of the phrase.
    controller.ClearCalls();
    recognizer->Hear(QStringLiteral("kettle 2 on"), RecognitionConfidence::High);
    EXPECT_TRUE(Effects().isEmpty());
}

// ---- Recognition's lifecycle and failures --------------------------------------------------

TEST_F(SpeechTest, ExclusiveModeFollowsTheSetting)
{
    // Written before Start(), because the mode is chosen while recognition starts.
    Settings().Write(keys::Speech::SpeechRecognitionExclusive, true);
    Start();
    EXPECT_EQ(engine->State, int(TGrammarState::Exclusive));
    EXPECT_TRUE(Log().contains(QStringLiteral("Setting speech recognition to exclusive mode")));
    // Takes effect at once although the setting still says exclusive.
    speech->SetRecognitionNonExclusive();
    EXPECT_EQ(engine->State, int(TGrammarState::Enabled));
}

TEST_F(SpeechTest, StoppingDisconnectsAndForgetsThePhrases)
{
    BuildHouse();
    Start();
    EXPECT_FALSE(speech->SpeechPhrases().isEmpty());
    speech->StopSpeechRecognition();
    EXPECT_TRUE(Log().contains(QStringLiteral("Stopping speech recognition")));
    EXPECT_EQ(engine->Disconnects, 1);
    EXPECT_TRUE(speech->SpeechPhrases().isEmpty());
    // Rebuilds wait for the next start.
    const int loads = int(engine->Loaded.size());
    // No grammar may be loaded while recognition is stopped. The next start connects again and
    // loads once, which gives two connects and one load more than before.
    speech->UpdateGrammar();
    EXPECT_EQ(engine->Loaded.size(), loads);
    Start();
    EXPECT_EQ(engine->Connects, 2);
    EXPECT_EQ(engine->Loaded.size(), loads + 1);
}

// Relies on the fixture's fresh settings having recognition off, which is why Start() is not used
// here.
TEST_F(SpeechTest, RecognitionOffInTheSettingsBuildsNoGrammar)
{
    BuildHouse();
    speech->StartSpeechRecognition(); // "Speech recognition" is off
    EXPECT_TRUE(engine->Loaded.isEmpty());
    EXPECT_TRUE(speech->SpeechPhrases().isEmpty());
}

TEST_F(SpeechTest, AnEngineFailureSwitchesRecognitionOffForTheRun)
{
    using Step = TFakeRecognizerState::Step;
    // One case for each step that can fail. With an engine message the log line ends in brackets,
    // as in "(busy)"; with an empty one the brackets are left out as well.
    const struct
    {
        Step step;
        const char *message;
        const char *line;
    } cases[] = {
        {Step::Connect, "busy", "SAPI: Failed initializing Text Recognition (busy)"},
        {Step::Connect, "", "SAPI: Failed initializing Text Recognition"},
        {Step::CreateGrammar, "no memory", "SAPI: Failed creating grammar (no memory)"},
        {Step::ResetGrammar, "", "SAPI: Failed resetting grammar"},
        {Step::AddRule, "bad rule", "SAPI: Failed adding top level rule (bad rule)"},
        {Step::Load, "missing word", "SAPI: Failed committing rules (missing word)"},
        {Step::SetState, "", "SAPI: Failed setting non-exclusive mode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ResetLogForTests();
        errors.clear();
        // Replaced before MakeSpeech(), so that the new recogniser gets this state and no counts
        // or failures of the previous case. The speech object must be new too, since a failure
        // lasts for its whole run.
        engine = std::make_shared<TFakeRecognizerState>();
        engine->Fails = c.step;
        engine->FailMessage = QString::fromUtf8(c.message);
        MakeSpeech();
        Start();
        EXPECT_FALSE(speech->RecognitionOK());
        EXPECT_TRUE(Log().contains(QString::fromUtf8(c.line))) << Log().join(QLatin1Char('\n')).toStdString();
        // Later builds do nothing.
        engine->Fails = Step::None;
        // The engine would work again by now, so an unchanged count shows that no new attempt is
        // made. Comparing with the count instead of zero also holds where a grammar was loaded
        // before the failing step.
        const int loads = int(engine->Loaded.size());
        speech->UpdateGrammar();
        EXPECT_EQ(engine->Loaded.size(), loads);
    }
    // These failures go to the log alone; an error box is kept for an engine that is not
    // installed.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SpeechTest, APhraseTheEngineCannotTakeEndsTheBuild)
{
    BuildHouse();
    // Given as the house words it, with capitals and "#", since the fake is handed the phrase
    // before it is turned into spoken words.
    engine->RefusedPhrases = {QStringLiteral("Kettle #2 On")};
    engine->FailMessage = QStringLiteral("unknown word");
    Start();
    EXPECT_FALSE(speech->RecognitionOK());
    const QStringList log = Log();
    // The engine's reason comes first and the phrase directly after it. The position is checked
    // before it is used as an index, as indexOf() gives -1 for a missing line.
    const auto at = log.indexOf(QStringLiteral("SAPI: Failed adding word (unknown word)"));
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, log.size());
    EXPECT_EQ(log[at + 1], QStringLiteral("Failure while adding: Kettle #2 On"));
    EXPECT_TRUE(engine->Loaded.isEmpty()); // nothing committed
    // The phrases before the failure were kept; none after it.
    EXPECT_EQ(speech->SpeechPhrases().last().Phrase, QStringLiteral("Ceiling Bright"));
}

// Unlike a refused phrase, which ends the build and switches recognition off, an unknown word
// costs just the phrases that contain it.
TEST_F(SpeechTest, APhraseWithAWordTheEngineCannotSayIsLeftOutAlone)
{
    BuildHouse();
    Add(house.Room(0), 1, QStringLiteral("Plugh"));
    TDevice *heater = Add(house.AddRoom(QStringLiteral("Xyzzy den")), 1, QStringLiteral("Heater"));
    // In lower case, the form phrases have once turned into spoken words.
    engine->UnknownWords = {QStringLiteral("plugh"), QStringLiteral("xyzzy")};
    Start();
    ASSERT_TRUE(speech->RecognitionOK());
    ASSERT_EQ(engine->Loaded.size(), 1);
    EXPECT_FALSE(engine->Loaded[0].contains(QStringLiteral("plugh")));
    EXPECT_FALSE(engine->Loaded[0].contains(QStringLiteral("xyzzy")));
    const auto leftOut = [] { return Log().filter(QStringLiteral("Left out of speech recognition")); };
    const QString plugh = QStringLiteral("Left out of speech recognition (no pronunciation for \"plugh\"): ");
    const QString xyzzy = QStringLiteral("Left out of speech recognition (no pronunciation for \"xyzzy\"): ");
    // The order follows the build: the kitchen's new device, then the new room. The room's name is
    // part of its four room phrases but not of "Heater On", so the heater is still heard.
    EXPECT_EQ(leftOut(),
              (QStringList{plugh + "Plugh On", plugh + "Plugh Off", xyzzy + "Xyzzy den All units on",
                           xyzzy + "Xyzzy den All units off", xyzzy + "Xyzzy den All lights on",
                           xyzzy + "Xyzzy den All lights off"}));

    // The rest listens, the devices of the room with the unknown name included.
    const QStringList heaterOn = EffectsOf("Heater On");
    ASSERT_EQ(heaterOn.size(), 1);
    EXPECT_TRUE(heaterOn[0].startsWith(QStringLiteral("Q ") + QChar::fromLatin1(heater->House) +
                                       QLatin1Char(' ') + QString::number(heater->Unit) +
                                       QStringLiteral(" On ")));
    EXPECT_EQ(EffectsOf("Ceiling On").size(), 1);
    EXPECT_TRUE(EffectsOf("Plugh On").isEmpty());

    // Every change of the document rebuilds the grammar: the same phrases stay out, untold.
    speech->UpdateGrammar();
    ASSERT_TRUE(speech->RecognitionOK());
    EXPECT_EQ(engine->Loaded.size(), 2);
    // The log was not reset, so still six lines means that the rebuild reported none of them a
    // second time, although it did load a grammar.
    EXPECT_EQ(leftOut().size(), 6);
}

TEST_F(SpeechTest, TheInstalledModelLeavesOutOnlyThePhrasesOfANameItCannotSay)
{
    // The real model is needed here, so without it the test is skipped, not failed.
    if (!QFileInfo(TPocketSphinxRecognizer::DefaultModelFolder).isDir())
        GTEST_SKIP() << "the speech model is not installed";
    // `recognizer` is not set by this factory, so Hear() and EffectsOf() cannot be used; the test
    // looks at the phrases kept and at the log instead.
    speech = std::make_unique<TSpeech>([this] { return &house; }, std::make_unique<TFakeSpeechOutput>(spoken),
                                       []() -> std::unique_ptr<ISpeechRecognizer> {
                                           return std::make_unique<TPocketSphinxRecognizer>(
                                               TPocketSphinxRecognizer::DefaultModelFolder, false);
                                       });
    BuildHouse();
    Add(house.Room(0), 1, QStringLiteral("Lumidorlamp"));
    Start();
    EXPECT_TRUE(speech->RecognitionOK()) << Log().join(QLatin1Char('\n')).toStdString();
    QStringList phrases;
    for (const TSpeechPhrase &entry : speech->SpeechPhrases())
        phrases.append(entry.Phrase);
    EXPECT_TRUE(phrases.contains(QStringLiteral("Ceiling On")));
    EXPECT_TRUE(phrases.contains(QStringLiteral("Night Off")));
    EXPECT_FALSE(phrases.contains(QStringLiteral("Lumidorlamp On")));
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "Left out of speech recognition (no pronunciation for \"lumidorlamp\"): Lumidorlamp On")));
    speech->StopSpeechRecognition();
}

TEST_F(SpeechTest, WithoutAnEngineTheUserIsToldOnce)
{
    // A factory that returns null stands for a system without an engine. Wire() has to follow, as
    // the new object has no callbacks yet and the error box would go unseen.
    speech = std::make_unique<TSpeech>([this] { return &house; }, std::make_unique<TFakeSpeechOutput>(spoken),
                                       [] { return std::unique_ptr<ISpeechRecognizer>(); });
    Wire();
    Start();
    // The second start must add neither a log line nor an error box; both are counted as one
    // below.
    Start();
    EXPECT_FALSE(speech->RecognitionOK());
    EXPECT_EQ(Log().count(QStringLiteral("SAPI: Not installed")), 1);
    // An error box.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(
        errors[0],
        QStringLiteral("SAPI has not been detected. Please install in order to use speech recognition."));
    // Stopping has to work although there never was a recogniser to disconnect.
    speech->StopSpeechRecognition();
}

TEST_F(SpeechTest, AnEngineReportedMissingIsToldLikeNoEngine)
{
    engine->Fails = TFakeRecognizerState::Step::Connect;
    // Turns the failed connect into the "Not installed" line with an error box; without this flag
    // the same failure is logged as failed initialisation and no box appears.
    engine->NotInstalled = true;
    Start();
    EXPECT_TRUE(Log().contains(QStringLiteral("SAPI: Not installed")));
    EXPECT_EQ(errors.size(), 1);
}

// ---- Output ----------------------------------------------------------------------------------------

TEST_F(SpeechTest, QueuedTextsAreSpokenInOrderAndEmptyOnesSkipped)
{
    std::mutex lock;
    // Three texts go in and two are spoken; the empty one is still taken out of the list.
    QStringList texts{QStringLiteral("A1, On"), QString(), QStringLiteral("Lamp, dim level, 50%")};
    speech->WMSpeak(lock, texts);
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_EQ(spoken->Spoken,
              (QStringList{QStringLiteral("A1, On"), QStringLiteral("Lamp, dim level, 50%")}));
}

TEST_F(SpeechTest, AfterTheOutputFailsTextsAreNeitherSpokenNorKept)
{
    const struct
    {
        const char *message;
        const char *line;
    } cases[] = {
        {"no voice", "Failed initializing Text To Speech (no voice)"},
        {"", "Failed initializing Text To Speech"},
    };
    for (const auto &c : cases) {
        ResetLogForTests();
        spoken = std::make_shared<TFakeSpeechLog>();
        // Counted from zero: "one" is spoken, "two" fails and "three" is never tried, which makes
        // two calls to the engine.
        spoken->FailAt = 1;
        spoken->FailMessage = QString::fromUtf8(c.message);
        speech = std::make_unique<TSpeech>([this] { return &house; },
                                           std::make_unique<TFakeSpeechOutput>(spoken), nullptr);
        std::mutex lock;
        QStringList texts{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        speech->WMSpeak(lock, texts);
        EXPECT_FALSE(speech->SpeechOutputOK());
        EXPECT_EQ(spoken->Spoken, QStringList{QStringLiteral("one")});
        EXPECT_EQ(Log(), QStringList{QString::fromUtf8(c.line)});
        EXPECT_TRUE(texts.isEmpty());
        texts = QStringList{QStringLiteral("four")};
        speech->WMSpeak(lock, texts);
        // The list is emptied even though nothing is spoken, so texts do not pile up for the rest
        // of the run.
        EXPECT_TRUE(texts.isEmpty());
        EXPECT_EQ(spoken->Calls, 2); // the engine is not asked again
    }
}

} // namespace
} // namespace lumidor::test

namespace lumidor::test {
namespace {

// ---- The engine's own queue ----------------------------------------------------------------------

TEST(SpeechOutputQueueTest, TextsStartOneAfterTheOtherAndABurstKeepsTheNewest)
{
    QStringList started;
    // The limit of 3 applies to waiting texts and does not count the one being spoken. The queue
    // learns that a text has ended just through Finished(), which the test calls in the engine's
    // place.
    TSpeechOutputQueue queue([&](const QString &text) { started.append(text); }, 3);
    queue.Add(QStringLiteral("1"));
    EXPECT_EQ(started, QStringList{QStringLiteral("1")});
    EXPECT_TRUE(queue.Speaking());
    for (const char *text : {"2", "3", "4", "5"})
        queue.Add(QString::fromLatin1(text));
    // "1" is being spoken; of the four waiting the oldest made room.
    EXPECT_EQ(queue.Waiting(), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
    // "2", "3" and "4" fill the queue, then "5" pushes out "2".
    EXPECT_EQ(queue.Dropped(), 1U);
    // Three calls start "3", "4" and "5" in turn. The fourth, after the check, finds nothing
    // waiting and makes the queue idle.
    for (int i = 0; i < 3; ++i)
        queue.Finished();
    EXPECT_EQ(started, (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"),
                                    QStringLiteral("5")}));
    queue.Finished();
    EXPECT_FALSE(queue.Speaking());
    // Idle again: the next text starts at once.
    queue.Add(QStringLiteral("6"));
    EXPECT_EQ(started.last(), QStringLiteral("6"));
    // Called while "6" is still being spoken: it ends the speaking state as well as emptying the
    // queue, without waiting for Finished().
    queue.Clear();
    EXPECT_FALSE(queue.Speaking());
    EXPECT_TRUE(queue.Waiting().isEmpty());
}

} // namespace
} // namespace lumidor::test
