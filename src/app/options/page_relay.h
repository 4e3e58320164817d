#pragma once

#include "app/options/options_page.h"

namespace lumidor {

// "Relay (CP10 only)": the power strip time-outs and address.
class TRelayPage final : public TOptionsPage
{
public:
    explicit TRelayPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;

    QComboBox *cboPowerUpTimeout;
    QComboBox *cboPowerDownTimeout;
    QComboBox *cboRelayHouseCode;
    QComboBox *cboRelayUnitCode;
};

} // namespace lumidor
