/*
 * Builds the core, the window and the start sequence in the order in which each depends on the one
 * before, and frees them in reverse.
 */
#include "app/main/running_program.h"

#include "comm/log.h"

#include <QDir>

namespace lumidor {

TRunningProgram::TRunningProgram(TRunningProgramOptions options)
{
    TStartOptions start;
    start.Arguments = std::move(options.Arguments);
    start.WorkingFolder = QDir::currentPath();
    start.Connect = options.Connect;
    m_core = std::make_unique<TProgramCore>(std::move(options.Program), m_prompt);
    // The cast moves only the base part; the Arguments moved above are the derived struct's own
    // field, which hides the base's.
    m_window = std::make_unique<TMainForm>(*m_core, static_cast<TMainFormOptions &&>(options));
    m_start = std::make_unique<TProgramStart>(*m_core, m_window.get(), std::move(start));
    m_start->Run();
}

TRunningProgram::~TRunningProgram()
{
    End();
    StopLogFile();
}

void TRunningProgram::Show(const std::function<void()> &shown)
{
    if (m_start)
        m_start->Show(shown);
}

void TRunningProgram::End()
{
    m_start.reset();
    m_window.reset();
    m_core.reset();
}

} // namespace lumidor
