#include <gtest/gtest.h>

#include <QCoreApplication>

// Sockets and timers need an event loop: every test program runs its tests
// inside one application object, on one thread, as the program does.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
