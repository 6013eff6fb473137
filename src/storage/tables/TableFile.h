// One open file of a table's file set: positioned reads and writes, size, truncation, and the
// advisory lock that shuts out other writers. Closing releases the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TTableFile {
public:
  enum class TAccess { ReadOnly, ReadWrite };

  TTableFile() = default;
  ~TTableFile();
  TTableFile(const TTableFile&) = delete;
  TTableFile& operator=(const TTableFile&) = delete;

  // Opens an existing file. With lockWriters, a write lock is taken that fails while another
  // writer holds one. Returns false when the file cannot be opened or locked.
  bool Open(const std::string& path, TAccess access, bool lockWriters = false);
  // Creates or truncates a file for writing.
  bool Create(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  bool Writable() const { return m_access == TAccess::ReadWrite; }
  const std::string& Path() const { return m_path; }

  // Both return false on a short transfer or an error.
  bool ReadAt(int64_t offset, void* buffer, size_t count) const;
  bool WriteAt(int64_t offset, const void* buffer, size_t count);
  int64_t Size() const;
  bool Truncate(int64_t size);

  // For tests: while set, a write to a file for whose path it returns true fails.
  static std::function<bool(const std::string& path)> WriteFailsFor;

private:
  int m_fd = -1;
  TAccess m_access = TAccess::ReadOnly;
  std::string m_path;
};

// True when a file (or anything else) exists at the path.
bool TableFileExists(const std::string& path);
// The path with its extension (from the last '.' after the last '/') replaced by `extension`,
// which includes its dot.
std::string ReplaceExtension(const std::string& path, const std::string& extension);
