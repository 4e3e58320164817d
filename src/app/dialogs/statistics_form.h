#pragma once

// The statistics window: refreshed once a second while shown, it shows the statistics the program
// reads (program/statistics.h). At most one exists.

#include "program/statistics.h"

#include <QDialog>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace lumidor {

// The buttons of the window that run main-window actions (each may be missing).
struct TStatisticsActions
{
    QAction *SunRiseSet = nullptr;
    QAction *TimerOverview = nullptr;
    QAction *NetworkConnections = nullptr;
};

class TStatisticsForm : public QDialog
{
    Q_OBJECT

public:
    TStatisticsForm(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                    TStatisticsActions actions = {});
    ~TStatisticsForm() override;

    // The refresh, once a second while shown.
    void TimeTimerTimer();

    QGroupBox *gbInterface = nullptr;
    QLabel *lblFirmware = nullptr;
    QLabel *lblEeprom = nullptr;
    QProgressBar *EepromProgressBar = nullptr;
    QLabel *lblEepromDownload = nullptr;
    QLabel *lblBatteries = nullptr;
    QLabel *lblBatteriesReplacedDateTime = nullptr;
    QLabel *lblBatteriesAge = nullptr;
    QLabel *lblResolution = nullptr;
    QLabel *lblDawn = nullptr;
    QLabel *lblDusk = nullptr;
    QLabel *lblTimePC = nullptr;
    QLabel *lblTimeInterface = nullptr;
    QLabel *lblSystemUptime = nullptr;
    QLabel *lblProgramUptime = nullptr;
    QLabel *lblDevice = nullptr;
    QLabel *lblMacros = nullptr;
    QLabel *lblTimers = nullptr;
    QLabel *lblFileSize = nullptr;
    QLabel *lblHouseCode = nullptr;
    QLabel *lblDeviceCode = nullptr;
    QLabel *lblNrofActions = nullptr;
    QLabel *lblNrofUpdates = nullptr;
    QGroupBox *gbNetwork = nullptr;
    QPushButton *cmdOK = nullptr;
    QTimer *TimeTimer = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::shared_ptr<const IStatisticsSource> m_source;
};

// The window while it exists, else nullptr.
TStatisticsForm *StatisticsForm();

// The main window's statistics action: creates the window when there is none, shows it and
// brings it to the front.
void StatisticsActionExecute(QWidget *parent, std::shared_ptr<const IStatisticsSource> source,
                             TStatisticsActions actions = {});

} // namespace lumidor
