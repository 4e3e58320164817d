/*
 * Lets the user pick one of three optimization levels on a vertical slider with an explanation
 * beside each position. The slider value is the stored level itself, so Load and Store copy it
 * without conversion. Slider and explanations are enabled together by one flag.
 */
#include "app/options/page_macro_timer.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace lumidor {

TMacroTimerPage::TMacroTimerPage(QWidget *parent) : TOptionsPage(QStringLiteral("Macro / timer"), parent)
{
    auto *page = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Optimization"));
    group->setObjectName(QStringLiteral("grpOptimization"));
    auto *row = new QHBoxLayout(group);
    page->addWidget(group);
    tbOptimization = new QSlider(Qt::Vertical, this);
    tbOptimization->setObjectName(QStringLiteral("tbOptimization"));
    tbOptimization->setToolTip(QStringLiteral("Select the optimization level of the EEPROM here"));
    tbOptimization->setRange(0, 2);
    // The default page step of 10 would jump from 0 straight to 2 and skip the middle level.
    tbOptimization->setPageStep(1);
    // Level 0 at the top.
    tbOptimization->setInvertedAppearance(true);
    // Turns the keys and the wheel round to match: Up lowers the level and so moves the handle up.
    tbOptimization->setInvertedControls(true);
    tbOptimization->setTickPosition(QSlider::TicksRight);
    // Raised by user actions and not by setValue, so Load does not emit Changed.
    connect(tbOptimization, &QSlider::actionTriggered, this, [this] { emit Changed(); });
    row->addWidget(tbOptimization);
    auto *labels = new QVBoxLayout;
    // The index is the level: 0 is full optimization, 1 medium, 2 none. The order must follow the
    // slider values.
    const QString texts[] = {
        QStringLiteral(
            "Full optimization: optimal memory usage, timers are chained where possible and macros are "
            "compressed, timers might need up to a day after programming to trigger"),
        QStringLiteral("Medium optimization: medium memory usage, timers are not chained but macros are "
                       "compressed, timers work directly after programming"),
        QStringLiteral(
            "No optimization: uses most memory, timers are not chained and macros are not compressed, "
            "timers work directly after programming"),
    };
    for (int i = 0; i < 3; ++i) {
        lblLevel[i] = new QLabel(texts[i]);
        lblLevel[i]->setObjectName(QStringLiteral("lblLevel%1").arg(i));
        lblLevel[i]->setWordWrap(true);
        // Equal stretch shares the height among the three labels, which keeps them roughly level
        // with the top, middle and bottom of the slider.
        labels->addWidget(lblLevel[i], 1);
    }
    row->addLayout(labels, 1);
    page->addStretch();
}

void TMacroTimerPage::Load(const TOptionsEdit &edit)
{
    // The slider limits the value to its range: a stored 3 would show as 2, and Store would then
    // write 2.
    tbOptimization->setValue(edit.Values.OptimizationLevel);
}

void TMacroTimerPage::Store(TOptionsEdit &edit) const
{
    edit.Values.OptimizationLevel = tbOptimization->value();
}

void TMacroTimerPage::UpdateEnabled(const TOptionsEnabled &enabled)
{
    tbOptimization->setEnabled(enabled.Optimization);
    for (QLabel *label : lblLevel)
        label->setEnabled(enabled.Optimization);
}

} // namespace lumidor
