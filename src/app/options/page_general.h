#pragma once

#include "app/options/options_page.h"

namespace lumidor {

// "General": start and window behaviour, tray updates, the file association, hail requests, the
// update check and the two house codes.
class TGeneralPage final : public TOptionsPage
{
public:
    explicit TGeneralPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;
    void Applied(const TOptionsEdit &stored) override;

    QCheckBox *chkStartWithWindows;
    QCheckBox *chkStartMinimized;
    QCheckBox *chkMinimizeToTray;
    QCheckBox *chkMinimizeOnClose;
    QCheckBox *chkAdjustTime;
    QCheckBox *chkShowTrayUpdates;
    QCheckBox *chkIncludeTimestamp;
    QCheckBox *chkRegisterFileType;
    QCheckBox *chkRequestHail;
    QCheckBox *chkAcknowledgeHail;
    QComboBox *cboCheckForUpdate;
    QComboBox *cboActiveHouseCode;
    QComboBox *cboMonitoredHouseCode;
};

} // namespace lumidor
