// The main window's options: the dialog opened from the Options action and the house code panels,
// applied to the running program, and the two actions that reach other machines: the wake-up
// packet for a network client's server and the web control page in the browser.

#include "app/main/file_association.h"
#include "app/window/help_links.h"
#include "app/window/main_actions.h"
#include "app/window/main_form.h"
#include "app/options/options_dialog.h"
#include "program/options/options_applier.h"
#include "program/options/options_opening.h"
#include "program/speech/speech.h"
#include "program/speech/speech_engine.h"
#include "program/update_check.h"
#include "program/wake_on_lan.h"

#include "comm/network_client.h"
#include "comm/settings.h"
#include "platform/serial_port_list.h"

#include <QAction>
#include <QFileInfo>
#include <QUrl>

namespace lumidor {

// Connects the three window actions to their handlers. Each handler looks up m_core and the
// action's data when it is triggered, not here, so a page number set later still counts.
void TMainForm::CreateOptionsActions()
{
    TMainActions &a = *m_actions;
    // The action's data is the page it opens on (the first unless a caller set another).
    a.OnTriggered(TActionId::Options,
                  [this] { OptionsActionExecute(Action(TActionId::Options)->data().toInt()); });
    a.OnTriggered(TActionId::WakeUpServer, [this] { m_core->WakeUpServer(); });
    a.OnTriggered(TActionId::WebControl, [this] { WebControlActionExecute(); });
}

// Builds the dialog without showing it; the caller runs it and owns it. Two structs are filled
// first: `opening` goes to ReadOptionsEdit together with the settings to make the values the
// dialog starts from, while `context` holds the lists, flags and callbacks the dialog gets for its
// own use.
std::unique_ptr<TOptionsPagesDlg> TMainForm::CreateOptionsDialog(int page)
{
    // A ComPorts function set in m_options replaces the enumeration of the machine's ports.
    const QStringList ports = m_options.ComPorts ? m_options.ComPorts() : EnumComPorts();
    TSpeech *speech = m_core->Speech();
    TOptionsOpening opening;
    // first() must not be called on an empty list, so a machine without ports gets DefaultComPort.
    opening.FirstComPort = ports.isEmpty() ? DefaultComPort : ports.first();
    opening.Desktop = &DesktopIntegration();
    opening.ProgramPath = ProgramPath();
    // Comes before ReadOptionsEdit below, so the edited values are read from the settings as this
    // call leaves them.
    MatchFileTypeToSetting(Settings(), DesktopIntegration(), ProgramPath(),
                           [] { return RepairFileTypeDialog(DesktopIntegration(), ProgramPath()); });
    opening.Controller = Gateway() ? m_core->OptionsTargets().Controller : nullptr;
    opening.SpeechRecognition = speech && speech->SpeechRecognition();

    TOptionsDialogContext context;
    context.ComPorts = ports;
    context.FirstComPort = opening.FirstComPort;
    context.PortExists = [](const QString &port) { return QFileInfo::exists(port); };
    // Speech() can be null, in which case both flags are false.
    context.Speech = {speech && speech->SpeechOutputOK(), speech && speech->RecognitionOK()};
    // The voice callbacks ask m_core for the speech object on each call instead of keeping the
    // pointer from above, so they don't depend on that object living as long as the dialog.
    // Without speech or an output the list is empty, and SetVoice below reports false.
    context.Voices = [this] {
        TSpeech *speech = m_core->Speech();
        return speech && speech->Output() ? speech->Output()->Voices() : QStringList();
    };
    context.SetVoice = [this](const QString &voice) {
        TSpeech *speech = m_core->Speech();
        return speech && speech->Output() && speech->Output()->SetVoice(voice);
    };
    context.Say = [this](const QString &text) { m_core->QueueSpeech(text); };
    context.ScriptFolder = DataFolder();
    context.UpdateChecks = m_core->UpdateChecker() && m_core->UpdateChecker()->HasServer();

    // The window is the dialog's Qt parent, but the unique_ptr deletes it first; a QObject
    // destroyed this way removes itself from its parent, so it is not deleted twice.
    auto dialog = std::make_unique<TOptionsPagesDlg>(
        this, ReadOptionsEdit(Settings(), opening), std::move(context),
        [this](TOptionsEdit &stored, TOptionsEdit &edited) {
            // The targets are fetched at the moment of applying, not when the dialog was built.
            return TOptionsApplier(m_core->OptionsTargets()).Apply(stored, edited);
        },
        page);
    dialog->setWindowIcon(Action(TActionId::Options)->icon());
    return dialog;
}

void TMainForm::OptionsActionExecute(int page)
{
    std::unique_ptr<TOptionsPagesDlg> dialog = CreateOptionsDialog(page);
    // Set just while the modal exec() runs, so that code called from the dialog's event loop can
    // tell that the options are open.
    m_optionsShown = true;
    dialog->exec();
    m_optionsShown = false;
}

// Opens the options on a given page by way of the action: the page number travels in the action's
// data, which the handler from CreateOptionsActions reads. A disabled action emits nothing on
// trigger(), so then no dialog appears.
void TMainForm::ShowOptionsPage(TOptionsPageId page)
{
    QAction *options = Action(TActionId::Options);
    options->setData(int(page));
    options->trigger();
    // Back to the first page for the next ordinary click; resetting before trigger() would lose
    // the requested page.
    options->setData(0);
}

void TMainForm::WebControlActionExecute()
{
    // The cast gives null both for another kind of gateway and for no gateway at all, so the flag
    // is true just for a network client.
    OpenPage(QUrl(WebControlUrlFromSettings(dynamic_cast<TX10_Network *>(Gateway()) != nullptr)), *this,
             m_options.OpenUrl);
}

} // namespace lumidor
