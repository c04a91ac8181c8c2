#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/TempFolder.h"
#include "xap/SendData.h"
#include "xap/XapGlobal.h"

namespace vok::testing {

// A temporary folder and the program's shared values; event-log messages
// stay in the pending list (nothing is sent), where a test can read them.
class SettingsFixture : public ::testing::Test {
 protected:
  SettingsFixture() { global.BasePath = folder.String(); }

  std::string PathOf(const std::string& name) const { return (folder.Path() / name).string(); }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = PathOf(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // The Data item of each event-log message reported so far.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const xapQueuedMessage& message : global.PendingMessages) {
      std::vector<SendItem> items = SplitSendData(message.MsgData);
      events.push_back(std::string(items.at(1).second) + ":" + std::string(items.at(2).second));
    }
    return events;
  }

  TempFolder folder;
  XapGlobal global;
};

}  // namespace vok::testing
