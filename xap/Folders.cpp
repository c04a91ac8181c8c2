#include <filesystem>
#include <system_error>

#include "support/PathText.h"
#include "xap/XapGlobal.h"

namespace vok {

void XapGlobal::CreateFolders(std::string_view path) {
  std::vector<std::string> folders = FoldersOnPath(path);
  // A path in another platform's form (c:\... on Linux) names nothing here.
  if (folders.empty() || !std::filesystem::path(folders.front()).is_absolute()) return;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (std::filesystem::is_directory(status)) continue;
    if (std::filesystem::exists(status)) {
      // A file that is not a folder already has the name.
      error = std::make_error_code(std::errc::not_a_directory);
    } else {
      std::filesystem::create_directory(folder, error);
    }
    if (error) {
      Errors.Raise(30, kErrorFileAccess, error.message());
      SendEventLog(kProgramTag, " CreateFolders " + folder);
      return;
    }
  }
}

}  // namespace vok
