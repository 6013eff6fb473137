// TTempFolder; see TempFolder.h.
#include "support/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

// mkdtemp replaces the XXXXXX in `pattern` in place with a unique suffix and creates the folder.
// On failure, errno goes into the thrown error.
TTempFolder::TTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                            std::error_code(errno, std::generic_category()));
  }
  m_path = pattern;
}

TTempFolder::~TTempFolder() {
  // The error_code form keeps the destructor from throwing; a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}
