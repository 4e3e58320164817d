// The main window's side of the document controller (document_controller.h): what the document
// asks of the window, and the command line's document.

#include "app/command_line.h"
#include "app/document_controller.h"
#include "app/interface_memory_host.h"
#include "app/main_actions.h"
#include "app/main_form.h"

#include "house/ui/house_page_control.h"

#include <QAction>
#include <QDir>

namespace lumidor {

// Lets the document controller reach the window through an interface, without knowing TMainForm.
// It holds a plain reference and no state of its own, so it must not outlive the window.
class TMainFormDocumentHost final : public IDocumentHost
{
public:
    explicit TMainFormDocumentHost(TMainForm &form) : m_form(form) {}

    THousePageControl *PageControl() const override { return m_form.m_pageControl; }
    TX10_Gateway *Gateway() const override { return m_form.X10Gateway(); }
    QWidget *Window() override { return &m_form; }
    void StopRunningShownPCMacros() override { m_form.StopRunningShownPCMacros(); }
    void CheckSync() override { m_form.CheckSync(); }
    void TimersChanged() override { m_form.TimersChanged(); }
    void EstimateStates() override
    {
        // Without a memory host the time of the last estimate stays as it was.
        if (m_form.m_memoryHost)
            m_form.m_statesEstimatedUntil = m_form.m_memoryHost->EstimateStates();
    }
    void RefreshDevices() override { m_form.RefreshDevices(); }
    void UpdateGrammar() override { m_form.UpdateGrammar(); }
    void ModifiedChanged() override
    {
        // The modified state can change before the actions are created, and UpdateActions uses
        // them unchecked.
        if (m_form.m_actions != nullptr)
            m_form.UpdateActions();
    }
    void SetCloseTag(int tag) override { m_form.Action(TActionId::Close)->setData(tag); }

private:
    TMainForm &m_form;
};

void TMainForm::CreateDocumentController()
{
    // The host comes first because the controller is given a reference to it, and it has to stay
    // alive as long as the controller does.
    m_documentHost = std::make_unique<TMainFormDocumentHost>(*this);
    m_documents = std::make_unique<TDocumentController>(*m_documentHost, DataFolder());
}

// Needs the controller to exist, as SetModified does; early callers test m_documents first, as
// ActionConditions does.
bool TMainForm::Modified() const
{
    return m_documents->Modified();
}

void TMainForm::SetModified(bool value)
{
    m_documents->SetModified(value);
}

// May be asked before the controller exists, for example through the memory host's Quiet function,
// and then answers false.
bool TMainForm::Loading() const
{
    return m_documents && m_documents->Loading();
}

void TMainForm::ProcessParameters(const QStringList &arguments)
{
    ProcessCommandLine(*this, arguments, QDir::currentPath());
}

} // namespace lumidor
