#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sockets and timers need an event loop: every test program runs its tests
// inside one application object, on one thread, as the program does. The
// application object takes the process locale from the environment, as the
// program's does; a run under a decimal-comma locale checks that it got one,
// so that it can never pass for want of the locale.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  if (std::getenv("VOK_EXPECT_DECIMAL_COMMA") != nullptr &&
      std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    std::fprintf(stderr,
                 "tests: asked to run under a decimal-comma locale, but LC_ALL=%s is not one\n",
                 std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "");
    return 1;
  }
  return RUN_ALL_TESTS();
}
