#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lumidor::test {

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR at fresh
// temporary folders, so no test ever reads or writes the user's own settings or files.
// The test mains install one for the whole process; a test that needs a clean slate
// creates its own (the previous values come back when it goes).
class TempXdg
{
public:
    TempXdg();
    ~TempXdg();
    TempXdg(const TempXdg &) = delete;
    TempXdg &operator=(const TempXdg &) = delete;

    QString root() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString runtimeDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
    bool m_had[4] = {};
};

// Makes the test program's Qt application object: a QCoreApplication for the widget-free layers,
// a widget application (support/ui, tests/app) for the rest.
using TApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;

// Runs the Google Test suite after the Qt application object exists.
int RunAllTests(int argc, char **argv, const TApplicationFactory &makeApplication);

} // namespace lumidor::test
