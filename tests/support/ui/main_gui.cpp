#include "support/test_env.h"

#include <QApplication>

// The main of the widget layers' tests marked "gui": a widget application on the offscreen
// platform.
int main(int argc, char **argv)
{
    return lumidor::test::RunAllTests(argc, argv,
                                      [](int &c, char **v) { return std::make_unique<QApplication>(c, v); });
}
