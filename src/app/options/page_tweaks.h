/*
 * Gives the options dialog a page of seven check boxes and one spin box, moved from and to the
 * edited options by Load and Store.
 */
#pragma once

#include "app/options/options_page.h"

// The page holds a pointer, so this declaration is enough; code that uses the spin box must
// include <QSpinBox>.
class QSpinBox;

namespace lumidor {

// "Tweaks": switches that change how the drivers and the house behave.
class TTweaksPage final : public TOptionsPage
{
public:
    explicit TTweaksPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;

    QCheckBox *chkTM13Tweak;
    QCheckBox *chkShutterOnTweak;
    QCheckBox *chkEmulationDimMemoryTweak;
    QCheckBox *chkLocalUpdateTweak;
    QCheckBox *chkIgnoreBreakFrameTweak;
    QCheckBox *chkTimeoutTweak;
    QCheckBox *chkAllowMacroAddressesInMacroTweak;
    QSpinBox *DimStepUpDown;
};

} // namespace lumidor
