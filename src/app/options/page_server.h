#pragma once

#include "app/options/options_page.h"

namespace lumidor {

// "Server": the instance server for other instances and phones.
class TServerPage final : public TOptionsPage
{
public:
    explicit TServerPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;
    void Applied(const TOptionsEdit &stored) override;

    QCheckBox *chkServer;
    TPortEdit *txtServerPort;
    QLineEdit *txtServerPassword;
};

} // namespace lumidor
