#include "app/crash/crash_handler.h"
#include "support/test_env.h"

// The main of the application's tests marked "gui": the program's own application object, so an
// exception escaping an event handler reaches an installed crash handler, as in the program.
int main(int argc, char **argv)
{
    return lumidor::test::RunAllTests(
        argc, argv, [](int &c, char **v) { return std::make_unique<lumidor::TLumidorApplication>(c, v); });
}
