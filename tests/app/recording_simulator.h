#pragma once

// The CM11A simulator on a pseudo-terminal with the text of every power-line frame it sent
// recorded, and a left click on a device panel: the pieces of the end-to-end tests.

#include "sim/controller_simulator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <mutex>

namespace lumidor::test {

class TRecordingSimulator
{
public:
    TRecordingSimulator() : sim(sim::Model::CM11A, sim::Timing::ZeroDelay())
    {
        sim.SetOnPowerLine([this](const sim::PowerLineFrame &frame) {
            std::lock_guard guard(m_lock);
            m_frames.append(frame.text);
        });
        QString error;
        started = sim.Start(&error);
        EXPECT_TRUE(started) << error.toStdString();
    }
    QStringList Frames()
    {
        std::lock_guard guard(m_lock);
        return m_frames;
    }

    sim::ControllerSimulator sim;
    bool started = false;

private:
    std::mutex m_lock;
    QStringList m_frames;
};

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
