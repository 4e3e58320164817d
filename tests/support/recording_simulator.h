#pragma once

// The CM11A simulator on a pseudo-terminal with the text of every power-line frame it sent
// recorded.

#include "sim/controller_simulator.h"

#include <QStringList>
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

} // namespace lumidor::test
