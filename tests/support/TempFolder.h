// A private temporary folder for one test, removed with everything in it when the object goes
// out of scope, also when the test fails or throws (standard C++ only).
#pragma once

#include <filesystem>
#include <string>

class TTempFolder {
public:
  // Makes a new folder "<prefix>-XXXXXX" under the system's temporary folder; throws
  // std::filesystem::filesystem_error when it cannot.
  explicit TTempFolder(const std::string& prefix = "qc-test");
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
  std::filesystem::path m_path;
};
