// Speech output and recognition: the speak queue's drain, the grammar built from the house and
// the commands of recognised phrases.

#include "program/speech/speech.h"
#include "program/speech/speech_grammar.h"

#include "comm/datetime.h"
#include "comm/log.h"
#include "comm/settings.h"
#include "comm/settings_keys.h"
#include "comm/unit_types.h"
#include "house/device.h"
#include "house/house.h"
#include "house/room.h"

#include <QCursor>
#include <QGuiApplication>

namespace lumidor {

namespace {

// An engine may fail without a message; the empty brackets are left out then.
QString WithMessage(const QString &what, const QString &message)
{
    return message.isEmpty() ? what : what + QStringLiteral(" (") + message + QStringLiteral(")");
}

// The hourglass while the grammar is built (where there is a screen); the previous cursor comes
// back after.
class TWaitCursor
{
public:
    TWaitCursor()
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TWaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    // Null without a QGuiApplication, as in a console program, where there is no cursor to
    // override. Being const, it gives the constructor and the destructor the same answer, so each
    // override is paired with one restore.
    const bool m_shown = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
};

} // namespace

TSpeech::TSpeech(std::function<THouse *()> house, std::unique_ptr<ISpeechOutput> output,
                 TRecognizerFactory recognizerFactory)
    : m_house(std::move(house)), m_output(std::move(output)),
      m_recognizerFactory(std::move(recognizerFactory))
{
}

TSpeech::~TSpeech() = default;

// ---- Output -------------------------------------------------------------------------------------

void TSpeech::WMSpeak(std::mutex &lock, QStringList &texts)
{
    // Held for the whole drain, the Speak calls included, so a thread adding a text waits
    // meanwhile. This relies on Speak only queueing the text and returning at once.
    std::lock_guard guard(lock);
    if (!m_speechOutputOK || !m_output) {
        texts.clear();
        return;
    }
    while (!texts.isEmpty()) {
        const QString text = texts.takeFirst();
        // The flag can fall inside this loop. With three texts queued and the second failing, the
        // first is spoken, the third is taken out unspoken, and the failure is logged once.
        if (text.isEmpty() || !m_speechOutputOK)
            continue;
        const TSpeechResult result = m_output->Speak(text);
        if (!result.Ok) {
            AddToLog(WithMessage(QStringLiteral("Failed initializing Text To Speech"), result.Message));
            m_speechOutputOK = false;
        }
    }
}

// ---- Recognition --------------------------------------------------------------------------------

void TSpeech::RecognitionFailed(const QString &what, const TSpeechResult &result)
{
    AddToLog(WithMessage(what, result.Message));
    // Nothing in this class sets the flag back to true, so a later StartSpeechRecognition skips
    // connecting as well.
    m_recognitionOK = false;
}

// Connects, creates the grammar, fills it, then hooks up the event and sets the mode. After a
// failure the remaining steps still run, but each tests m_recognitionOK or the recogniser itself
// and does nothing harmful to the rest of the program.
void TSpeech::StartSpeechRecognition()
{
    AddToLog(QStringLiteral("Starting speech recognition"));
    TWaitCursor wait;
    m_phrases.clear();
    if (m_recognitionOK) {
        // Made on the first start and kept after a stop, so a restart connects the same object
        // again.
        if (!m_recognizer && m_recognizerFactory)
            m_recognizer = m_recognizerFactory();
        // Without a factory, or when it returns nothing, the result is Missing, so the user gets
        // the same "not detected" message as for an engine that is not installed.
        const TSpeechResult connected = m_recognizer ? m_recognizer->Connect() : TSpeechResult::Missing();
        if (!connected.Ok) {
            if (connected.NotInstalled) {
                AddToLog(QStringLiteral("SAPI: Not installed"));
                if (ShowError)
                    ShowError(QStringLiteral(
                        "SAPI has not been detected. Please install in order to use speech recognition."));
            } else {
                AddToLog(WithMessage(QStringLiteral("SAPI: Failed initializing Text Recognition"),
                                     connected.Message));
            }
            m_recognitionOK = false;
        }
    }
    if (m_recognitionOK) {
        // Must be set before UpdateGrammar below, which returns at once while not listening.
        m_listening = true;
        const TSpeechResult created = m_recognizer->CreateGrammar();
        if (created.Ok)
            m_grammarCreated = true;
        else
            RecognitionFailed(QStringLiteral("SAPI: Failed creating grammar"), created);
    }
    // Also does nothing while the speech recognition setting is off; the grammar then stays
    // without phrases until a later call.
    UpdateGrammar();
    if (m_recognizer) {
        // The callback holds a bare this. The recogniser belongs to this object, and
        // StopSpeechRecognition takes the callback out again.
        m_recognizer->OnRecognition = [this](const QString &text, int confidence) {
            OnSpeechRecognition(text, confidence);
        };
    }
    SetMode(Settings().Read(keys::Speech::SpeechRecognitionExclusive));
}

void TSpeech::StopSpeechRecognition()
{
    AddToLog(QStringLiteral("Stopping speech recognition"));
    if (m_recognitionOK && m_recognizer) {
        // A grammar that was not created cannot be reset: TJsgfRecognizer answers that with a
        // failure.
        if (m_grammarCreated)
            m_recognizer->ResetGrammar();
        m_recognizer->Disconnect();
    }
    // Outside the test above, so the callback goes even when recognition has failed in the
    // meantime.
    if (m_recognizer)
        m_recognizer->OnRecognition = nullptr;
    m_listening = false;
    m_grammarCreated = false;
    // With the list empty, a recognition event arriving late finds no phrase and runs nothing.
    m_phrases.clear();
}

void TSpeech::SetMode(bool exclusive)
{
    AddToLog(exclusive ? QStringLiteral("Setting speech recognition to exclusive mode")
                       : QStringLiteral("Setting speech recognition to non-exclusive mode"));
    if (!m_recognitionOK || !m_recognizer)
        return;
    // A refused mode counts like any other engine failure and switches recognition off altogether.
    const TSpeechResult result =
        m_recognizer->SetGrammarState(exclusive ? TGrammarState::Exclusive : TGrammarState::Enabled);
    if (!result.Ok)
        RecognitionFailed(exclusive ? QStringLiteral("SAPI: Failed setting exclusive mode")
                                    : QStringLiteral("SAPI: Failed setting non-exclusive mode"),
                          result);
}

// Rebuilds the engine's grammar and m_phrases together, since a recognised text is looked up in
// m_phrases. The order is fixed: reset, rule, words, commit; TJsgfRecognizer refuses a word or a
// commit while there is no rule.
void TSpeech::UpdateGrammar()
{
    if (!m_recognitionOK || !m_speechRecognition || !m_recognizer || !m_listening)
        return;
    AddToLog(QStringLiteral("Updating grammar"));
    m_phrases.clear();
    TSpeechResult result = m_recognizer->ResetGrammar();
    if (!result.Ok) {
        RecognitionFailed(QStringLiteral("SAPI: Failed resetting grammar"), result);
        return;
    }
    // The reset has dropped the previous rule, so it is added anew each time.
    result = m_recognizer->AddRule(QStringLiteral("Start"));
    if (!result.Ok) {
        RecognitionFailed(QStringLiteral("SAPI: Failed adding top level rule"), result);
        return;
    }
    using C = TProgramCommand;
    // These phrases are registered first, and the first match wins in OnSpeechRecognition. A
    // device captioned "All lights" also registers "All lights On", but hearing it runs the
    // house-wide command.
    static const std::pair<const char *, TProgramCommand> HouseWide[] = {
        {"All units off", C::AllUnitsOff},
        {"All lights on", C::AllLightsOn},
        {"All lights off", C::AllLightsOff},
        {"Status request", C::StatusRequest},
        {"Hail request", C::HailRequest},
        {"Open all shutters for all house codes", C::OpenAllShutters},
        {"Close all shutters for all house codes", C::CloseAllShutters},
        {"Open all shutters", C::OpenAllShuttersAHC},
        {"Close all shutters", C::CloseAllShuttersAHC},
        {"All units on (extended)", C::AllUnitsOnExtendedAHC},
        {"All units off (extended)", C::AllUnitsOffExtendedAHC},
    };
    for (const auto &[phrase, command] : HouseWide)
        AddSpeechPhrase(QString::fromLatin1(phrase), command);
    // Without a house the grammar still gets the house-wide phrases and is committed with them.
    if (THouse *house = m_house ? m_house() : nullptr) {
        for (int i = 0; i < house->RoomCount(); ++i)
            AddRoomSpeechPhrases(*house->Room(i));
    }
    // AddSpeechPhrase returns nothing; a failure in it shows only in this flag. A partly filled
    // grammar is not committed.
    if (!m_recognitionOK)
        return;
    result = m_recognizer->CommitRules();
    if (!result.Ok)
        RecognitionFailed(QStringLiteral("SAPI: Failed committing rules"), result);
}

// Registers the room's four phrases, such as "Kitchen All lights off", then those of its devices.
// Device phrases start with the device's caption and do not contain the room's name.
void TSpeech::AddRoomSpeechPhrases(TRoom &room)
{
    const QString name = room.Name();
    AddSpeechPhrase(name + QStringLiteral(" All units on"),
                    TRoomSpeechAction{&room, TX10Function::AllUnitsOn});
    AddSpeechPhrase(name + QStringLiteral(" All units off"),
                    TRoomSpeechAction{&room, TX10Function::AllUnitsOff});
    AddSpeechPhrase(name + QStringLiteral(" All lights on"),
                    TRoomSpeechAction{&room, TX10Function::AllLightsOn});
    AddSpeechPhrase(name + QStringLiteral(" All lights off"),
                    TRoomSpeechAction{&room, TX10Function::AllLightsOff});
    for (int i = 0; i < room.Count(); ++i)
        AddDeviceSpeechPhrases(*room.GetDevice(i));
}

void TSpeech::AddDeviceSpeechPhrases(TDevice &device)
{
    const QString name = device.Caption();
    if (device.Accepts(TX10Function::On))
        AddSpeechPhrase(name + QStringLiteral(" On"), TDeviceSpeechAction{&device, TX10Function::On});
    if (device.Accepts(TX10Function::Off))
        AddSpeechPhrase(name + QStringLiteral(" Off"), TDeviceSpeechAction{&device, TX10Function::Off});
    // Dim and Bright follow the slider among the device's controls, not Accepts as On and Off do.
    if (device.Controls().DimSlider) {
        AddSpeechPhrase(name + QStringLiteral(" Dim"), TDeviceSpeechAction{&device, TX10Function::Dim});
        AddSpeechPhrase(name + QStringLiteral(" Bright"), TDeviceSpeechAction{&device, TX10Function::Bright});
    }
    // These phrases are fixed words without the device's caption. The action holds the house and
    // unit code instead of a pointer, so it does not depend on the device object still existing.
    auto pc = [&](const char *phrase, TPCSpeechAction::TCommand command) {
        AddSpeechPhrase(QString::fromLatin1(phrase), TPCSpeechAction{device.House, device.Unit, command});
    };
    if (device.Controls().MediaButtons) {
        pc("Play", TPCSpeechAction::Play);
        pc("Next", TPCSpeechAction::Next);
        pc("Previous", TPCSpeechAction::Previous);
        pc("Stop", TPCSpeechAction::Stop);
    }
    // For these unit types the power phrase comes on top of any On and Off phrases registered
    // above.
    switch (device.DeviceType) {
    case UnitTypeShutDown:
        pc("Shut Down", TPCSpeechAction::ShutDown);
        break;
    case UnitTypeRestart:
        pc("Restart", TPCSpeechAction::Restart);
        break;
    case UnitTypeHibernate:
        pc("Hibernate", TPCSpeechAction::Hibernate);
        break;
    case UnitTypeSleep:
        pc("Sleep", TPCSpeechAction::Sleep);
        break;
    default:
        break;
    }
}

void TSpeech::AddSpeechPhrase(const QString &phrase, const TSpeechObject &object)
{
    if (!m_recognitionOK || !m_recognizer)
        return;
    // The strict form is tried first, the tolerant one only after a refusal. "Lamp (hall) On" is
    // refused for its brackets and then goes in as "lamp hall on". The type that succeeded is
    // kept, because the words stored below are derived from it.
    TSpeechWordType type = TSpeechWordType::LexicalNoSpecialChars;
    TSpeechResult result = m_recognizer->AddWord(phrase, type);
    if (!result.Ok) {
        type = TSpeechWordType::Lexical;
        result = m_recognizer->AddWord(phrase, type);
    }
    // Must come before the general failure below: an unsayable word also has Ok false, but must
    // not switch recognition off.
    if (!result.Ok && result.UnknownWord) {
        // A name with a word the engine cannot say takes only its own phrase out; the grammar
        // is rebuilt with every change of the document, so the phrase is told about once.
        if (!m_leftOutPhrases.contains(phrase)) {
            m_leftOutPhrases.insert(phrase);
            AddToLog(WithMessage(QStringLiteral("Left out of speech recognition"), result.Message) +
                     QStringLiteral(": ") + phrase);
        }
        return;
    }
    if (!result.Ok) {
        AddToLog(WithMessage(QStringLiteral("SAPI: Failed adding word"), result.Message));
        AddToLog(QStringLiteral("Failure while adding: ") + phrase);
        // The phrases still to come then return at the top of this method, so one engine failure
        // is not logged again for each of them.
        m_recognitionOK = false;
        return;
    }
    // Only phrases the engine accepted get here. If SpokenWords finds no words in one, the phrase
    // itself stands in for them.
    m_phrases.append(TSpeechPhrase{phrase, SpokenWords(phrase, type).value_or(phrase), object});
}

void TSpeech::OnSpeechRecognition(const QString &text, int confidence)
{
    AddToLog(QStringLiteral("Recognized: ") + text + QStringLiteral(" with confidence of: ") +
             QString::number(confidence));
    // Only High (1) runs a command; Normal (0) and Low (-1) end here after being logged.
    if (confidence != RecognitionConfidence::High) {
        AddToLog(QStringLiteral("Text skipped because of too low confidence"));
        return;
    }
    // The engine answers with the words of the grammar; an engine that answers with the phrase
    // as registered is matched too.
    const QString words = SpokenWords(text, TSpeechWordType::Lexical).value_or(QString());
    // The first match in order of registration wins: house-wide phrases, then each room followed
    // by its devices. The test for empty words keeps a text without any word from matching on that
    // side.
    for (const TSpeechPhrase &entry : std::as_const(m_phrases)) {
        if (entry.Phrase.compare(text, Qt::CaseInsensitive) == 0 ||
            (!words.isEmpty() && entry.Words.compare(words, Qt::CaseInsensitive) == 0)) {
            // A copy: the command may rebuild the grammar (a changed document).
            const TSpeechObject object = entry.Object;
            Run(object);
            return;
        }
    }
}

void TSpeech::Run(const TSpeechObject &object)
{
    THouse *house = m_house ? m_house() : nullptr;
    // Program commands are handled before the test for a house, as they need none.
    if (const auto *command = std::get_if<TProgramCommand>(&object)) {
        if (ExecuteCommand)
            ExecuteCommand(*command);
        return;
    }
    if (house == nullptr)
        return;
    // Passed as the source with each room, device and computer action below.
    const QString source = house->Shell().LocalIPAddress();
    if (const auto *room = std::get_if<TRoomSpeechAction>(&object)) {
        // A QPointer turns null when its room is deleted, so a phrase that outlived its room does
        // nothing.
        if (room->Room)
            room->Room->ExecuteRoomCommand(source, room->Function);
    } else if (const auto *deviceAction = std::get_if<TDeviceSpeechAction>(&object)) {
        TDevice *device = deviceAction->Device;
        if (device == nullptr)
            return;
        const TX10Function function = deviceAction->Function;
        // A macro device runs its own On or Off macro here instead of queueing a function; Dim and
        // Bright have no effect on it.
        if (device->DeviceType == UnitTypeMacro) {
            if (function == TX10Function::On)
                device->ExecuteOnMacro(source);
            else if (function == TX10Function::Off)
                device->ExecuteOffMacro(source);
            return;
        }
        switch (function) {
        case TX10Function::On:
        case TX10Function::Off:
        case TX10Function::Dim:
        case TX10Function::Bright:
        case TX10Function::StatusRequest:
            // Device functions go through the queue, with the device's own dim duration, unlike
            // the computer commands further down, which are applied directly.
            house->Controller().Macros().QueueDeviceFunction(source, device->House, TUnitSet{device->Unit},
                                                             function, TExtendedCode(0), 5,
                                                             device->DimDuration, true);
            break;
        default:
            break;
        }
    } else if (const auto *pc = std::get_if<TPCSpeechAction>(&object)) {
        // Computer commands travel as X10 functions. Stop becomes Off, Next Bright and Previous
        // Dim; Play, Restart, ShutDown, Sleep and Hibernate all stay On, so from here on only the
        // addressed unit tells them apart.
        TX10Function function = TX10Function::On;
        switch (pc->Command) {
        case TPCSpeechAction::Stop:
            function = TX10Function::Off;
            break;
        case TPCSpeechAction::Next:
            function = TX10Function::Bright;
            break;
        case TPCSpeechAction::Previous:
            function = TX10Function::Dim;
            break;
        default:
            break;
        }
        // Straight into the unit's state: the computer-side command is carried out there.
        house->Controller().Macros().ApplyDeviceFunction(source, pc->House, TUnitSet{pc->Unit}, function,
                                                         TExtendedCode(0), 0, Now(), {});
    }
}

} // namespace lumidor
