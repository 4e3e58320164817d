#pragma once

#include "app/options/options_page.h"

class QSpinBox;

namespace lumidor {

// "Location": latitude and longitude for the dawn and dusk times. The degree fields wrap
// at the largest degrees of their angle (90 and 180), so only places on earth can be entered.
class TLocationPage final : public TOptionsPage
{
public:
    explicit TLocationPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;
    void Applied(const TOptionsEdit &stored) override;

    QSpinBox *LatitudeDegreesUpDown;
    QSpinBox *LatitudeMinutesUpDown;
    QSpinBox *LatitudeSecondsUpDown;
    QComboBox *cboLatDir;
    QSpinBox *LongitudeDegreesUpDown;
    QSpinBox *LongitudeMinutesUpDown;
    QSpinBox *LongitudeSecondsUpDown;
    QComboBox *cboLonDir;
};

} // namespace lumidor
