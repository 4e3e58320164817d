// The main window's side of the document controller (document_controller.h): what the document
// asks of the window.

#include "app/window/document_controller.h"
#include "app/window/main_actions.h"
#include "app/window/main_form.h"

#include <QAction>

namespace lumidor {

void TMainForm::ModifiedChanged()
{
    if (m_actions != nullptr)
        UpdateActions();
}

void TMainForm::SetCloseTag(int tag)
{
    Action(TActionId::Close)->setData(tag);
}

bool TMainForm::Modified() const
{
    return m_core->Document().Modified();
}

void TMainForm::SetModified(bool value)
{
    m_core->Document().SetModified(value);
}

} // namespace lumidor
