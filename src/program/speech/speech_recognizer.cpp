// Speech recognition with pocketsphinx on a worker thread.

#include "program/speech/speech_recognizer.h"

#include "comm/fatal_signal.h"
#include "comm/log.h"

#include <QFileInfo>
#include <QMetaObject>

#include <pocketsphinx.h>
#include <sphinxbase/ad.h>
#include <sphinxbase/jsgf.h>

#include <cmath>
#include <vector>

namespace lumidor {

namespace {

constexpr int SampleRate = 16000;
// Every grammar is loaded under this one name, so a new one takes the place of the last instead of
// piling up in the decoder.
constexpr char SearchName[] = "lumidor";

// Parses a JSGF grammar and makes its first public rule the search `name`. The library's own
// ps_set_jsgf_string never frees the grammar it parses, so every rebuild of the grammar (each
// change of the document) lost it.
int SetJsgfSearch(ps_decoder_t *decoder, cmd_ln_t *config, const char *name, const char *text)
{
    jsgf_t *grammar = jsgf_parse_string(text, nullptr);
    if (grammar == nullptr)
        return -1;
    // Stays -1 when the grammar has no public rule or its state graph cannot be built, so both
    // count as a refusal.
    int result = -1;
    if (jsgf_rule_t *rule = jsgf_get_public_rule(grammar)) {
        fsg_model_t *fsg =
            jsgf_build_fsg(grammar, rule, ps_get_logmath(decoder), cmd_ln_float32_r(config, "-lw"));
        if (fsg != nullptr) {
            result = ps_set_fsg(decoder, name, fsg);
            // The search keeps a reference of its own.
            fsg_model_free(fsg);
        }
    }
    // The rule belongs to the grammar, so the grammar may go only after the graph has been built
    // from it.
    jsgf_grammar_free(grammar);
    return result;
}

} // namespace

std::unique_ptr<ISpeechRecognizer> CreateSpeechRecognizer()
{
    return std::make_unique<TPocketSphinxRecognizer>();
}

// Owns the three C handles. Each may be null, so an engine given up halfway through Connect
// releases just what it had got. The decoder goes before the configuration it was made from.
struct TPocketSphinxRecognizer::TEngine
{
    ad_rec_t *Microphone = nullptr;
    cmd_ln_t *Config = nullptr;
    ps_decoder_t *Decoder = nullptr;
    ~TEngine()
    {
        if (Microphone != nullptr)
            ad_close(Microphone);
        if (Decoder != nullptr)
            ps_free(Decoder);
        if (Config != nullptr)
            cmd_ln_free_r(Config);
    }
};

TPocketSphinxRecognizer::TPocketSphinxRecognizer(QString modelFolder, bool listen)
    : m_modelFolder(std::move(modelFolder)), m_listen(listen)
{
}

TPocketSphinxRecognizer::~TPocketSphinxRecognizer()
{
    // The worker uses the engine and this object, so it must be joined before any member goes;
    // destroying a std::thread that is still joinable would also end the program.
    StopListening();
}

// Builds the engine in a local and hands it to m_engine only when complete. A failure on the way
// leaves the object unconnected, and Connect can be tried again.
TSpeechResult TPocketSphinxRecognizer::Connect()
{
    if (m_engine)
        return TSpeechResult::Success();
    // With the default folder this gives /usr/share/pocketsphinx/model/en-us/en-us, a folder
    // inside one of the same name.
    const QString acoustic = m_modelFolder + QStringLiteral("/en-us");
    const QString dictionary = m_modelFolder + QStringLiteral("/cmudict-en-us.dict");
    if (!QFileInfo(acoustic).isDir() || !QFileInfo::exists(dictionary))
        return TSpeechResult::Missing(QStringLiteral("no speech model in ") + m_modelFolder);
    auto engine = std::make_unique<TEngine>();
    // The microphone first: without one there is nothing to load the model for.
    if (m_listen)
        engine->Microphone = ad_open_dev(nullptr, SampleRate);
    if (m_listen && engine->Microphone == nullptr)
        return TSpeechResult::Failure(QStringLiteral("no microphone could be opened"));
    // Kept in named variables because the configuration call gets bare pointers into them.
    const QByteArray hmm = acoustic.toLocal8Bit();
    const QByteArray dict = dictionary.toLocal8Bit();
    // The argument list is variadic and ends at a null pointer; the cast makes sure a pointer is
    // passed and not an integer.
    engine->Config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                 "-logfn", "/dev/null", static_cast<char *>(nullptr));
    if (engine->Config != nullptr)
        engine->Decoder = ps_init(engine->Config);
    // Also reached when the configuration failed, as the decoder is then never created.
    if (engine->Decoder == nullptr)
        return TSpeechResult::Failure(QStringLiteral("the speech model could not be loaded"));
    m_engine = std::move(engine);
    return TSpeechResult::Success();
}

// The worker has to be joined before the engine it reads from is freed. With both flags cleared, a
// new connection listens only after a grammar has been loaded again.
void TPocketSphinxRecognizer::Disconnect()
{
    StopListening();
    m_engine.reset();
    m_grammarLoaded = false;
    m_active = false;
}

// Without an engine no word can be checked, so each one passes.
bool TPocketSphinxRecognizer::KnowsWord(const QString &word)
{
    // The decoder knows only the words of its dictionary.
    if (!m_engine)
        return true;
    const QByteArray bytes = word.toUtf8();
    char *phones = ps_lookup_word(m_engine->Decoder, bytes.constData());
    if (phones == nullptr)
        return false;
    // The lookup returns a string allocated by the library, which the caller has to free with the
    // library's own function.
    ckd_free(phones);
    return true;
}

TSpeechResult TPocketSphinxRecognizer::LoadGrammar(const QString &jsgf)
{
    if (!m_engine)
        return TSpeechResult::Failure(QStringLiteral("not connected"));
    // Noted before the stop, since a joined thread is no longer joinable. The decoder's search
    // must not be changed while the worker is decoding with it.
    const bool listening = m_thread.joinable();
    StopListening();
    const QByteArray text = jsgf.toUtf8();
    // The new search is selected only if it could be set. On a refusal the worker stays stopped,
    // but m_active is kept, so the next grammar that loads starts listening again.
    if (SetJsgfSearch(m_engine->Decoder, m_engine->Config, SearchName, text.constData()) < 0 ||
        ps_set_search(m_engine->Decoder, SearchName) < 0) {
        m_grammarLoaded = false;
        return TSpeechResult::Failure(QStringLiteral("the grammar was refused"));
    }
    m_grammarLoaded = true;
    if (listening || m_active)
        StartListening();
    return TSpeechResult::Success();
}

TSpeechResult TPocketSphinxRecognizer::SetGrammarState(TGrammarState)
{
    // The microphone is this program's alone: exclusive and shared listening are the same here.
    if (!m_engine)
        return TSpeechResult::Failure(QStringLiteral("not connected"));
    // Remembered even when no grammar is loaded yet; LoadGrammar then starts the worker.
    m_active = true;
    if (m_grammarLoaded && !m_thread.joinable())
        StartListening();
    return TSpeechResult::Success();
}

void TPocketSphinxRecognizer::StartListening()
{
    // A recogniser made without listening has no microphone and quietly returns here. The joinable
    // test matters because assigning to a running std::thread would end the program.
    if (!m_engine || m_engine->Microphone == nullptr || !m_grammarLoaded || m_thread.joinable())
        return;
    // Lowered before the thread starts, or the worker would see the last stop request and leave at
    // once.
    m_stop = false;
    m_thread = std::thread([this] {
        // A stack overflow while listening still reaches the fatal-signal handler.
        const TAltSignalStack signalStack;
        Listen();
    });
}

// Does nothing harmful when no worker runs. The worker looks at the flag once per pass, so the
// join waits for the read and decoding in progress.
void TPocketSphinxRecognizer::StopListening()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

// The worker: reads the microphone and decodes one utterance after the other; each result goes
// to the main thread. Everything it touches is left alone by the main thread while it runs.
void TPocketSphinxRecognizer::Listen()
{
    ps_decoder_t *decoder = m_engine->Decoder;
    ad_rec_t *microphone = m_engine->Microphone;
    if (ad_start_rec(microphone) < 0 || ps_start_utt(decoder) < 0) {
        AddToLog(QStringLiteral("Speech recognition could not start listening"));
        return;
    }
    // 16000 / 10 = 1600 samples, a tenth of a second of sound per read at most.
    std::vector<int16> buffer(SampleRate / 10);
    bool inSpeech = false;
    while (!m_stop) {
        const int32 read = ad_read(microphone, buffer.data(), int32(buffer.size()));
        if (read < 0) {
            AddToLog(QStringLiteral("Speech recognition lost the microphone"));
            break;
        }
        // The two FALSE flags ask for the search to run as the sound comes in, and say that this
        // block is only part of an utterance.
        ps_process_raw(decoder, buffer.data(), size_t(read), FALSE, FALSE);
        const bool speaking = ps_get_in_speech(decoder) != 0;
        if (speaking && !inSpeech)
            inSpeech = true;
        // An utterance is over at the change from speech to silence; silence before the first word
        // does not end one.
        if (!speaking && inSpeech) {
            // The utterance must be ended first for the result to be the final one.
            ps_end_utt(decoder);
            int32 score = 0;
            const char *hyp = ps_get_hyp(decoder, &score);
            if (hyp != nullptr && *hyp != '\0') {
                // The decoder gives the probability as a logarithm in its own base; this turns it
                // back into 0 to 1. So 0.6 is High, 0.3 Normal and 0.05 Low.
                const double probability = logmath_exp(ps_get_logmath(decoder), ps_get_prob(decoder));
                const int confidence = probability >= 0.5   ? RecognitionConfidence::High
                                       : probability >= 0.1 ? RecognitionConfidence::Normal
                                                            : RecognitionConfidence::Low;
                // Copied now, because the decoder owns the hypothesis and the next utterance
                // replaces it.
                const QString text = QString::fromUtf8(hyp);
                // Queued with this object as its context, so a result still pending when the
                // object is destroyed is dropped.
                QMetaObject::invokeMethod(
                    this,
                    [this, text, confidence] {
                        if (OnRecognition)
                            OnRecognition(text, confidence);
                    },
                    Qt::QueuedConnection);
            }
            // A new utterance is opened even when nothing was recognised, since the next block
            // needs one to go into.
            ps_start_utt(decoder);
            inSpeech = false;
        }
    }
    // Reached after a stop request and after a lost microphone. Speech still in progress is thrown
    // away, and the decoder is left outside an utterance so that the search can be changed.
    ps_end_utt(decoder);
    ad_stop_rec(microphone);
}

} // namespace lumidor

#include "moc_speech_recognizer.cpp"
