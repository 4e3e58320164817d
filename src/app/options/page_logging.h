#pragma once

#include "app/options/options_page.h"

namespace lumidor {

// "Logging": the log file and detailed logging.
class TLoggingPage final : public TOptionsPage
{
public:
    explicit TLoggingPage(QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;

    QCheckBox *chkSaveLogToFile;
    QCheckBox *chkDetailedLogging;
};

} // namespace lumidor
