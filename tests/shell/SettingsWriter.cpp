// Stores the connector's port setting over and over, alternating two
// values, as the setup window does when it closes; the durability test
// kills it with SIGKILL at random moments.
#include <cstdio>
#include <string>

#include "support/Homeseer.h"
#include "xap/XapGlobal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_writer BASE\n");
    return 2;
  }
  vok::XapGlobal global;
  global.BasePath = argv[1];
  vok::Homeseer host(global, global.BasePath);
  // Long values make each write take a while, so that kills land inside it.
  const std::string values[2] = {std::string(20000, 'A'), std::string(30000, 'B')};
  for (long i = 0;; ++i) {
    host.SaveIniSetting("General", "ComPort", values[i % 2], "vokRuvAD17I.ini");
    if (i == 0) std::printf("writing\n"), std::fflush(stdout);
  }
}
