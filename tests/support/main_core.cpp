#include "support/test_env.h"

// The main of the widget-free layers' tests: a QCoreApplication, so no test of them can reach a
// widget.
int main(int argc, char **argv)
{
    return lumidor::test::RunAllTests(
        argc, argv, [](int &c, char **v) { return std::make_unique<QCoreApplication>(c, v); });
}
