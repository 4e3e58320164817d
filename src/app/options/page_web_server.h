#pragma once

#include "app/options/options_page.h"

namespace lumidor {

// "Web server": the web control, its port and its login.
class TWebServerPage final : public TOptionsPage
{
public:
    explicit TWebServerPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;
    void Applied(const TOptionsEdit &stored) override;

    QCheckBox *chkWebServer;
    TPortEdit *txtWebServerPort;
    QLineEdit *txtWebServerUserName;
    QLineEdit *txtWebServerPassword;
};

} // namespace lumidor
