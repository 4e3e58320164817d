#pragma once

// The CM11A simulator on a pseudo-terminal with the text of every power-line frame it sent
// recorded (support/recording_simulator.h), and a left click on a device panel: the pieces of the
// end-to-end tests.

#include "support/recording_simulator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace lumidor::test {

// A left click on the panel's picture.
inline void ClickPanel(QWidget *panel)
{
    const QPoint at(100, 110);
    QMouseEvent press(QEvent::MouseButtonPress, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(panel, &release);
}

} // namespace lumidor::test
