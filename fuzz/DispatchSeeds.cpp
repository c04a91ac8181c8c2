// Writes the dispatch test table's requests into a folder, one file each:
// the dispatcher's fuzz target starts from the same requests the tests use.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/connector/X10Requests.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: DispatchSeeds FOLDER\n");
    return 2;
  }
  int written = 0;
  for (const vok::testing::RequestCase& row : vok::testing::X10RequestCases()) {
    std::ofstream(std::string(argv[1]) + "/" + row.name, std::ios::binary) << row.Text();
    ++written;
  }
  std::printf("DispatchSeeds: %d requests\n", written);
  return 0;
}
