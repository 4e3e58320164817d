#pragma once

#include "app/options/options_page.h"

namespace lumidor {

inline const QString LoginTooLongText =
    QStringLiteral("The user name and password of the web server are too long for a browser to send: "
                   "together they may have at most %1 characters.");

// "Web server": the web control, its port and its login.
class TWebServerPage final : public TOptionsPage
{
public:
    explicit TWebServerPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;
    void Applied(const TOptionsEdit &stored) override;
    // False when a browser could not send the user name and password entered (stored, they
    // would lock every browser out).
    bool LoginFits(const TOptionsEdit &edited) const;
    // Tells the user so; the field stays for another try.
    void ExplainLogin();

    QCheckBox *chkWebServer;
    TPortEdit *txtWebServerPort;
    QLineEdit *txtWebServerUserName;
    QLineEdit *txtWebServerPassword;
};

} // namespace lumidor
