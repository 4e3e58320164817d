#pragma once

#include "app/options/options_page.h"

class QLabel;
class QSlider;

namespace lumidor {

// "Macro / timer": how densely the interface memory is packed.
class TMacroTimerPage final : public TOptionsPage
{
public:
    explicit TMacroTimerPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;

    QSlider *tbOptimization;
    QLabel *lblLevel[3];
};

} // namespace lumidor
