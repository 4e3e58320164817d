/*
 * Declares the speech page, which besides editing settings acts on the speech output through the
 * dialog's context.
 */
#pragma once

#include "app/options/options_page.h"

namespace lumidor {

// "Speech": spoken updates and commands, the voice, speech recognition.
class TSpeechPage final : public TOptionsPage
{
public:
    explicit TSpeechPage(TOptionsDialogContext &context, QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;

    QCheckBox *chkTextToSpeechUpdates;
    QCheckBox *chkTextToSpeechCommands;
    QCheckBox *chkSpeakOutUnitNames;
    QComboBox *cboVoices;
    QCheckBox *chkSpeechRecognition;
    QCheckBox *chkSpeechExclusive;

private:
    void VoiceChanged();
    // Not const, because a voice that cannot be set clears Speech.OutputOK in it; the context must
    // outlive the page.
    TOptionsDialogContext &m_context;
};

} // namespace lumidor
