/*
 * Edits the speech switches and the voice, and tries voices out while the page is open. Load fills
 * the voice list from the context and sets the selected voice at once; VoiceChanged does the same
 * for a voice the user picks and then speaks its name. When setting a voice fails, both clear
 * Speech.OutputOK in the shared context, where other users of the context can see it. Store copies
 * the switches and the voice into the edit.
 */
#include "app/options/page_speech.h"

#include "comm/log.h"
#include "platform/ui/message_dlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lumidor {

TSpeechPage::TSpeechPage(TOptionsDialogContext &context, QWidget *parent)
    : TOptionsPage(QStringLiteral("Speech"), parent), m_context(context)
{
    auto *page = new QVBoxLayout(this);
    auto *output = new QGroupBox(QStringLiteral("Text to speech"));
    output->setObjectName(QStringLiteral("grpTextToSpeech"));
    auto *outputBoxes = new QVBoxLayout(output);
    page->addWidget(output);
    chkTextToSpeechUpdates = AddCheck(
        outputBoxes, "chkTextToSpeechUpdates", QStringLiteral("Turn on text to speech for received updates"),
        QStringLiteral("Select to speak out commands received from the interface"));
    chkTextToSpeechCommands = AddCheck(outputBoxes, "chkTextToSpeechCommands",
                                       QStringLiteral("Turn on text to speech for sent commands"),
                                       QStringLiteral("Select to speak out commands sent to the interface"));
    chkSpeakOutUnitNames =
        AddCheck(outputBoxes, "chkSpeakOutUnitNames", QStringLiteral("Speak out unit names"),
                 QStringLiteral("Select to speak out unit names or deselect to use the house & unit code"));
    cboVoices = MakeList("cboVoices", {}, QStringLiteral("Select the voice you want to use"));
    // A picked voice has to go through VoiceChanged, which emits Changed itself after trying it.
    // With the direct connection left in place, Changed would be emitted twice, once before the
    // result is known.
    disconnect(cboVoices, &QComboBox::activated, this, &TOptionsPage::Changed);
    connect(cboVoices, &QComboBox::activated, this, [this] { VoiceChanged(); });
    auto *voiceForm = new QFormLayout;
    voiceForm->addRow(Label(QStringLiteral("Voice:"), cboVoices), cboVoices);
    outputBoxes->addLayout(voiceForm);

    auto *recognition = new QGroupBox(QStringLiteral("Speech recognition"));
    recognition->setObjectName(QStringLiteral("grpSpeechRecognition"));
    auto *recognitionBoxes = new QVBoxLayout(recognition);
    page->addWidget(recognition);
    chkSpeechRecognition =
        AddCheck(recognitionBoxes, "chkSpeechRecognition", QStringLiteral("Turn on speech recognition"),
                 QStringLiteral("Select to enable speech recognition"));
    chkSpeechExclusive = AddCheck(
        recognitionBoxes, "chkSpeechExclusive", QStringLiteral("Exclusive use of speech recognition"),
        QStringLiteral("Select this to make Lumidor the only user of speech recognition"));
    page->addStretch();
}

void TSpeechPage::Load(const TOptionsEdit &edit)
{
    const TOptionsValues &v = edit.Values;
    chkTextToSpeechUpdates->setChecked(v.TextToSpeechUpdates);
    chkTextToSpeechCommands->setChecked(v.TextToSpeechCommands);
    chkSpeakOutUnitNames->setChecked(v.SpeakOutUnitNames);
    chkSpeechRecognition->setChecked(v.SpeechRecognition);
    chkSpeechExclusive->setChecked(v.SpeechRecognitionExclusive);
    cboVoices->clear();
    // Leaves the list empty, which Store takes as the sign to keep the stored voice.
    if (!m_context.Speech.OutputOK)
        return;
    if (m_context.Voices)
        cboVoices->addItems(m_context.Voices());
    // Compares the whole name and its case; a voice that differs only in case counts as not found.
    const int listed = cboVoices->findText(v.Voice, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Tells the user only if a voice was really chosen before and speech for updates or commands
    // is on; otherwise the default is taken silently.
    if (!v.Voice.isEmpty() && listed < 0 && (v.TextToSpeechUpdates || v.TextToSpeechCommands))
        CenteredMessageDlg(
            QStringLiteral(
                "Previously selected voice cannot be found anymore, default voice has been selected"),
            TMsgDlgType::mtCustom, mbOK);
    // Stored voice if listed, else the first one, else none. With three voices and an unknown
    // stored name the index is 0, and Store then writes the first voice. setCurrentIndex does not
    // raise activated, so nothing is spoken here.
    cboVoices->setCurrentIndex(listed >= 0 ? listed : cboVoices->count() > 0 ? 0 : -1);
    if (cboVoices->currentIndex() >= 0 && m_context.SetVoice &&
        !m_context.SetVoice(cboVoices->currentText())) {
        AddToLog(QStringLiteral("Failed initializing Text To Speech"));
        // A later Load then stops before filling the list, unless the flag has been set again.
        m_context.Speech.OutputOK = false;
    }
}

// activated is raised even when the same voice is picked again, so its name is then spoken again.
void TSpeechPage::VoiceChanged()
{
    if (m_context.SetVoice && !m_context.SetVoice(cboVoices->currentText())) {
        AddToLog(QStringLiteral("Failed initializing Text To Speech"));
        m_context.Speech.OutputOK = false;
    } else if (m_context.Say) {
        // Reached only if the voice was not refused, or if there is no SetVoice to ask.
        m_context.Say(cboVoices->currentText());
    }
    // Emitted on failure too, and after OutputOK is updated, so listeners see the new state.
    emit Changed();
}

void TSpeechPage::Store(TOptionsEdit &edit) const
{
    TOptionsValues &v = edit.Values;
    v.TextToSpeechUpdates = chkTextToSpeechUpdates->isChecked();
    v.TextToSpeechCommands = chkTextToSpeechCommands->isChecked();
    v.SpeakOutUnitNames = chkSpeakOutUnitNames->isChecked();
    v.SpeechRecognition = chkSpeechRecognition->isChecked();
    v.SpeechRecognitionExclusive = chkSpeechExclusive->isChecked();
    // Without a listed voice (no speech output here) the stored choice is kept for later.
    if (cboVoices->count() > 0)
        v.Voice = cboVoices->currentText();
}

void TSpeechPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    chkTextToSpeechUpdates->setEnabled(enabled.TextToSpeech);
    chkTextToSpeechCommands->setEnabled(enabled.TextToSpeech);
    EnableField(cboVoices, enabled.Voices);
    // Follows the voice list and not the two speech switches above.
    chkSpeakOutUnitNames->setEnabled(enabled.Voices);
    chkSpeechRecognition->setEnabled(enabled.SpeechRecognition);
    chkSpeechExclusive->setEnabled(enabled.SpeechExclusive);
}

} // namespace lumidor
