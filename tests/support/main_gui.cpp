#include "support/test_env.h"

int main(int argc, char **argv) { return lumidor::test::RunAllTests(argc, argv, true); }
