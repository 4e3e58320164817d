#pragma once

#include "app/options/options_page.h"

class QPushButton;

namespace lumidor {

// "Scripting": the script started on every state change; its path changes only through the
// two buttons.
class TScriptingPage final : public TOptionsPage
{
public:
    explicit TScriptingPage(const TOptionsDialogContext &context, QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;

    QLineEdit *txtScript;
    QPushButton *btnBrowseForScript;
    QPushButton *btnRemoveScript;

private:
    const TOptionsDialogContext &m_context;
};

} // namespace lumidor
