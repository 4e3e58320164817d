// lumidor-test: gui threaded
// The status bar against the CM11A simulator: every panel shows its whole text in the window's
// first size without widening it, and a click on each panel runs its command once.

#include "simulator_window_fixture.h"

#include "program/fake_speech.h"

#include "app/options/options_dialog.h"
#include "app/dialogs/statistics_form.h"
#include "comm/settings_keys.h"
#include "house/device.h"
#include "house/house.h"
#include "house/macros.h"
#include "house/room.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace lumidor::test {
namespace {

using MainFormStatusBar = SimulatorWindowTest;

TEST_F(MainFormStatusBar, PanelsKeepTheirWholeTextsInTheFirstWindowSizeWithoutWideningIt)
{
    ASSERT_TRUE(started);
    TMainForm &w = Open({}, true);
    w.show();
    ASSERT_EQ(w.width(), 800) << "the first window size";
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return !w.StatusPanel(1)->text().isEmpty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !w.StatusPanel(7)->text().isEmpty(); }));
    Settle();
    // Every panel on screen shows its whole text; one without room is left out, never cut.
    QList<int> shown;
    int used = 0;
    for (int i = 0; i < 9; ++i) {
        const QLabel *panel = w.StatusPanel(i);
        if (!panel->isVisible() || panel->text().isEmpty() || panel->width() == 0)
            continue;
        shown << i;
        used += panel->width();
        // The text's exact advance: a width rounded down would cut its last letters.
        const qreal needed = QFontMetricsF(panel->font()).horizontalAdvance(panel->text());
        EXPECT_GE(panel->contentsRect().width(), needed) << i << ": " << panel->text().toStdString();
    }
    EXPECT_EQ(w.width(), 800) << "the panels share the window's width";
    EXPECT_LE(used, w.statusBar()->width());
    // The connection, the interface memory, the battery, the clock and the house codes have room.
    for (int panel : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_TRUE(shown.contains(panel)) << panel << ": " << w.StatusPanel(panel)->text().toStdString();
}

TEST_F(MainFormStatusBar, EachPanelRunsItsCommandOnceWhenClicked)
{
    ASSERT_TRUE(started);
    sim::StatusFields status;
    status.batteryMinutes = 1500;
    sim.SetStatus(status);
    QStringList questions;
    int answer = mrYes;
    MessageDlgHook::SetResponder([&](const TMessageDlgRequest &request) {
        questions << request.Text;
        return answer;
    });
    // The options the house code panels open list no voices of the desktop's.
    TRunningProgramOptions options;
    options.Program.ConfigureController = UseSimulatorTimings;
    options.Program.SpeechOutput = [] {
        return std::make_unique<TFakeSpeechOutput>(std::make_shared<TFakeSpeechLog>());
    };
    form = std::make_unique<TRunningProgram>(std::move(options));
    TMainForm &w = *form;
    // Room for every panel.
    w.resize(1600, 600);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.Core().Gateway()->Active(); }));
    ASSERT_TRUE(WaitUntil([&] { return !w.StatusPanel(1)->text().isEmpty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !w.StatusPanel(7)->text().isEmpty(); }));
    Settle();

    // A shown computer-side macro that waits a minute before its first step.
    THouse &house = *w.House();
    TDevice *macro = house.CreateDevice(*house.Room(0), UnitTypeMacro);
    ASSERT_NE(macro, nullptr);
    macro->OnMacro->Add(TMacroAction('B', 2, TX10Function::On, TExtendedCode::PresetDimLevel, 0,
                                     TDimDuration::Seconds3_7, false, MinutesToTime(1)));

    const auto statusRequests = [&] {
        const std::vector<uint8_t> sent = sim.BytesFrom(sim::Direction::FromHost);
        return std::count(sent.begin(), sent.end(), uint8_t(0x8B));
    };
    // What a modal dialog opened by a click was (it is closed at once).
    QString modal;
    const auto closeModal = [&] {
        QTimer::singleShot(0, qApp, [&] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                modal = dialog->objectName();
                if (auto *options = qobject_cast<TOptionsPagesDlg *>(dialog))
                    modal += QStringLiteral(" page %1").arg(options->PageControl->currentIndex());
                dialog->close();
            }
        });
    };
    std::ptrdiff_t requestsBefore = 0;
    int clockSetsBefore = 0;
    const QString optionsOnFirstPage = QStringLiteral("OptionsPagesDlg page 0");
    const struct
    {
        int panel;
        std::function<void()> before;
        QStringList questions;
        int answer;
        std::function<bool()> done;
    } cases[] = {
        {0,
         [&] { requestsBefore = statusRequests(); },
         {},
         mrYes,
         [&] { return statusRequests() > requestsBefore; }},
        {1,
         [&] { clockSetsBefore = sim.ClockSets(); },
         {QStringLiteral("Do you want to adjust the clock?")},
         mrYes,
         [&] { return sim.ClockSets() > clockSetsBefore; }},
        {2, {}, {}, mrYes, [&] { return StatisticsForm() != nullptr; }},
        {3, closeModal, {}, mrYes, [&] { return modal == optionsOnFirstPage; }},
        {4, closeModal, {}, mrYes, [&] { return modal == optionsOnFirstPage; }},
        {5,
         {},
         {QStringLiteral("Do you want to download the timers and macros?")},
         mrNo,
         [] { return true; }},
        {6, {}, {}, mrYes, [&] { return StatisticsForm() != nullptr; }},
        {7,
         {},
         {QStringLiteral("New batteries placed?")},
         mrYes,
         [&] { return sim.Status().batteryMinutes == 0; }},
        {8,
         [&] {
             macro->OnButtonClick();
             ASSERT_TRUE(WaitUntil([&] { return !w.StatusPanel(8)->text().isEmpty(); }));
         },
         {QStringLiteral("Do you want to stop the running PC macros?")},
         mrYes,
         [&] { return w.StatusPanel(8)->text().isEmpty(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.panel);
        questions.clear();
        modal.clear();
        answer = c.answer;
        if (c.before)
            c.before();
        QLabel *panel = w.StatusPanel(c.panel);
        ASSERT_TRUE(panel->isVisible() && panel->width() > 0) << panel->text().toStdString();
        QTest::mouseClick(panel, Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] {
            Settle();
            return c.done();
        }));
        EXPECT_EQ(questions, c.questions);
        delete StatisticsForm();
    }
    EXPECT_TRUE(Settings().ValueExists(keys::Desktop::Section, keys::Desktop::BatteriesPlacedOn.Key));
}

} // namespace
} // namespace lumidor::test
