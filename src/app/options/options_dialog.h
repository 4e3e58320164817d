#pragma once

// The modal options dialog: eleven pages over a copy of the settings, OK, Cancel and Apply.
// Apply (and OK while Apply is enabled) hands the edited copy to the applier; the dialog then
// shows what was applied (a server that did not start comes back unticked) and nothing counts
// as changed any more. Main thread only.

#include "app/options/options_page.h"
#include "program/options/options_edit.h"

#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QTabWidget;

namespace lumidor {

enum class TApplyOutcome;
class TCommunicationPage;
class TGeneralPage;
class TMacroTimerPage;
class TServerPage;
class TWebServerPage;
class TLocationPage;
class TSpeechPage;
class TRelayPage;
class TTweaksPage;
class TLoggingPage;
class TScriptingPage;

class TOptionsPagesDlg final : public QDialog
{
    Q_OBJECT

public:
    // Carries the edited values into the program; `stored` becomes what is stored and running.
    using TApplyFn = std::function<TApplyOutcome(TOptionsEdit &stored, TOptionsEdit &edited)>;

    TOptionsPagesDlg(QWidget *parent, TOptionsEdit stored, TOptionsDialogContext context, TApplyFn apply,
                     int pageIndex = 0);
    ~TOptionsPagesDlg() override;

    // The values the controls show now.
    TOptionsEdit Edited() const;
    const TOptionsEdit &Stored() const { return m_stored; }
    // Writes and applies (Apply's click); false when nothing was applied.
    bool SaveSettings();

    QTabWidget *PageControl;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QPushButton *cmdApply;
    TGeneralPage *General;
    TCommunicationPage *Communication;
    TMacroTimerPage *MacroTimer;
    TServerPage *Server;
    TWebServerPage *WebServer;
    TLocationPage *Location;
    TSpeechPage *Speech;
    TRelayPage *Relay;
    TTweaksPage *Tweaks;
    TLoggingPage *Logging;
    TScriptingPage *Scripting;

private:
    void LoadPages();
    void SettingChanged();
    void UpdateEnabled();
    void OK();

    TOptionsEdit m_stored;
    TOptionsDialogContext m_context;
    TApplyFn m_apply;
    std::vector<TOptionsPage *> m_pages;
};

} // namespace lumidor
