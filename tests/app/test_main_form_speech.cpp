// lumidor-test: gui threaded
// The main window's speech: what the controller's state update says for changes and commands
// (by the speech settings), texts queued from many threads spoken in their order, the grammar
// built from the opened document and rebuilt when it changes, a heard phrase running the program's
// command only while it is enabled, and a computer without speech engines running on.

#include "main_form_fixture.h"

#include "comm/settings_keys.h"
#include "house/device.h"
#include "program/fake_speech.h"
#include "program/speech/speech.h"
#include "program/speech/speech_output.h"

#include <QAction>
#include <QRegularExpression>
#include <QSignalSpy>

#include <thread>
#include <vector>

namespace lumidor::test {
namespace {

class MainFormSpeech : public MainFormTest
{
protected:
    MainFormSpeech()
    {
        MessageDlgHook::SetResponder([this](const TMessageDlgRequest &request) {
            boxes.append(request.Text);
            return int(mrOk);
        });
    }

    // The window with a document of one room (a lamp module on A1, an appliance on A2) and
    // the fake engines; `fakes` false: the program's recogniser and an output whose engine is
    // not there.
    TMainForm &OpenWithSpeech(bool fakes = true)
    {
        const QString document =
            WriteHouseDocument(DataPath(QStringLiteral("speech.x10")), {{QStringLiteral("Kitchen"), {7, 1}}});
        TRunningProgramOptions options;
        options.Arguments = QStringList{document};
        options.Connect = false;
        if (fakes) {
            options.Program.SpeechOutput = [this] { return std::make_unique<TFakeSpeechOutput>(spoken); };
            options.Program.SpeechRecognizer = [this]() -> std::unique_ptr<ISpeechRecognizer> {
                auto made = std::make_unique<TFakeSpeechRecognizer>(engine);
                recognizer = made.get();
                return made;
            };
        } else {
            options.Program.SpeechOutput = [] {
                return std::make_unique<TQtSpeechOutput>(QStringLiteral("no-such-engine"));
            };
        }
        form = std::make_unique<TRunningProgram>(std::move(options));
        Settle();
        return *form;
    }
    static QStringList Log()
    {
        QStringList lines;
        for (const QString &line : PendingLogLines())
            lines.append(line.section(QStringLiteral(" : "), 1));
        return lines;
    }

    std::shared_ptr<TFakeSpeechLog> spoken = std::make_shared<TFakeSpeechLog>();
    std::shared_ptr<TFakeRecognizerState> engine = std::make_shared<TFakeRecognizerState>();
    TFakeSpeechRecognizer *recognizer = nullptr;
    QStringList boxes;
};

TEST_F(MainFormSpeech, StateChangesAndCommandsAreSpokenAsTheSettingsSay)
{
    TMainForm &window = OpenWithSpeech();
    TX10_Gateway &gateway = *window.Core().Gateway();
    const QString plc = QStringLiteral("PLC");
    const QString here = window.Core().LocalIP();
    const struct
    {
        bool updates, commands, names;
        bool fromHere;
        TUnitCode unit;
        TX10Function function;
        TDimLevel dims;
        const char *said; // nullptr: nothing
    } cases[] = {
        {true, false, false, false, 1, TX10Function::On, 0, "A1, On"},
        {true, false, false, false, 1, TX10Function::Off, 0, "A1, Off"},
        {true, false, false, false, 1, TX10Function::Dim, 20, "A1, dim level decrease by, 20%"},
        {true, false, false, false, 1, TX10Function::Bright, 30, "A1, dim level increase by, 30%"},
        {true, false, true, false, 1, TX10Function::On, 0, "LM12, On"},
        {true, false, true, false, 2, TX10Function::Off, 0, "AM12, Off"},
        {false, false, false, false, 1, TX10Function::On, 0, nullptr},
        {true, false, false, true, 1, TX10Function::On, 0, nullptr},
        {false, true, false, true, 1, TX10Function::Off, 0, "A1, Off"},
        {false, true, false, false, 1, TX10Function::On, 0, nullptr},
        // A function the appliance does not take is not reported at all.
        {true, true, false, false, 2, TX10Function::Dim, 20, nullptr},
    };
    int step = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(step++);
        Settings().Write(keys::Controller::TextToSpeechUpdates, c.updates);
        Settings().Write(keys::Controller::TextToSpeechCommands, c.commands);
        Settings().Write(keys::Controller::SpeakOutUnitNames, c.names);
        spoken->Spoken.clear();
        gateway.UpdateUnitFunction(c.fromHere ? here : plc, 'A', c.unit, TUnitSet{c.unit}, c.function,
                                   TExtendedCode(0), c.dims, Now() + step / 86400.0);
        Settle();
        EXPECT_EQ(spoken->Spoken, c.said ? QStringList{QString::fromUtf8(c.said)} : QStringList());
    }
}

TEST_F(MainFormSpeech, TextsQueuedFromManyThreadsAreAllSpokenInTheirOrder)
{
    TMainForm &window = OpenWithSpeech();
    constexpr int Threads = 4;
    constexpr int Texts = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&window, t] {
            for (int i = 0; i < Texts; ++i)
                window.Core().QueueSpeech(QString::number(t) + QLatin1Char(':') + QString::number(i));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    Settle();
    ASSERT_EQ(spoken->Spoken.size(), Threads * Texts);
    std::vector<int> next(Threads, 0);
    for (const QString &text : spoken->Spoken) {
        const int t = text.section(QLatin1Char(':'), 0, 0).toInt();
        EXPECT_EQ(text.section(QLatin1Char(':'), 1).toInt(), next[std::size_t(t)]++) << text.toStdString();
    }
}

TEST_F(MainFormSpeech, TheGrammarFollowsTheDocumentAndAHeardPhraseRunsItsAction)
{
    Settings().Write(keys::Speech::SpeechRecognition, true);
    TMainForm &window = OpenWithSpeech();
    ASSERT_NE(recognizer, nullptr);
    ASSERT_FALSE(engine->Loaded.isEmpty());
    EXPECT_TRUE(engine->Loaded.last().contains(QStringLiteral("| kitchen all lights off\n")));
    EXPECT_TRUE(engine->Loaded.last().contains(QStringLiteral("| lm12 on\n")));

    // A rename marks the document changed; the grammar follows.
    TDevice *lamp = window.House()->FindDevice('A', 1);
    ASSERT_NE(lamp, nullptr);
    lamp->SetCaption(QStringLiteral("Ceiling"));
    window.SetModified(true);
    EXPECT_TRUE(engine->Loaded.last().contains(QStringLiteral("| ceiling on\n")));
    EXPECT_FALSE(engine->Loaded.last().contains(QStringLiteral("| lm12 on\n")));

    // A house-wide phrase runs the program's command, only while it is enabled: the controller
    // is not connected here, so the status request is disabled and nothing is queued for it; the
    // window's action is not what runs it. (The program's own test hears one switch the
    // simulator's units.)
    TX10_Gateway &gateway = *window.Core().Gateway();
    ASSERT_FALSE(gateway.Active());
    QSignalSpy triggered(window.Action(TActionId::StatusRequest), &QAction::triggered);
    window.Action(TActionId::StatusRequest)->setEnabled(true);
    gateway.DrainOutgoingQueue();
    recognizer->Hear(QStringLiteral("Status request"), RecognitionConfidence::High);
    EXPECT_EQ(gateway.DrainOutgoingQueue(), 0u);
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("Recognized: Status request with confidence of: 1")));

    form.reset();
    EXPECT_TRUE(Log().contains(QStringLiteral("Stopping speech recognition")));
    EXPECT_EQ(engine->Disconnects, 1);
}

TEST_F(MainFormSpeech, WithoutSpeechEnginesTheProgramRunsOn)
{
    Settings().Write(keys::Speech::SpeechRecognition, true);
    Settings().Write(keys::Controller::TextToSpeechUpdates, true);
    TMainForm &window = OpenWithSpeech(false);
    ASSERT_NE(window.Core().Speech(), nullptr);
    // No recogniser can listen here (no engine, or no microphone): said once, then nothing.
    EXPECT_FALSE(window.Core().Speech()->RecognitionOK());
    const QStringList log = Log();
    const bool missing = log.contains(QStringLiteral("SAPI: Not installed"));
    const bool failed =
        !log.filter(QRegularExpression(QStringLiteral("^SAPI: Failed initializing Text Recognition")))
             .isEmpty();
    EXPECT_TRUE(missing || failed) << log.join(QLatin1Char('\n')).toStdString();
    const QStringList told{
        QStringLiteral("SAPI has not been detected. Please install in order to use speech recognition.")};
    EXPECT_EQ(boxes, missing ? told : QStringList());

    // Output: the failure is logged once and the texts go.
    window.Core().QueueSpeech(QStringLiteral("first"));
    window.Core().QueueSpeech(QStringLiteral("second"));
    Settle();
    window.Core().QueueSpeech(QStringLiteral("third"));
    Settle();
    EXPECT_FALSE(window.Core().Speech()->SpeechOutputOK());
    const QStringList failures =
        Log().filter(QRegularExpression(QStringLiteral("^Failed initializing Text To Speech \\(.+\\)$")));
    EXPECT_EQ(failures.size(), 1) << Log().join(QLatin1Char('\n')).toStdString();
}

TEST(QtSpeechOutputTest, AnEngineThatIsNotThereFailsWithItsReason)
{
    TQtSpeechOutput output(QStringLiteral("no-such-engine"));
    const TSpeechResult result = output.Speak(QStringLiteral("hello"));
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Message.isEmpty());
}

} // namespace
} // namespace lumidor::test
