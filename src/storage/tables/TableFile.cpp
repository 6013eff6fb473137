// POSIX implementation of table file access. Writers are kept apart by an open-file-description
// lock on the whole file, which a second open in the same process also respects.
#include "storage/tables/TableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Empty unless a test sets it. WriteAt asks it before each write, so a failure can be forced for
// chosen paths without touching the disk.
std::function<bool(const std::string&)> TTableFile::WriteFailsFor;

TTableFile::~TTableFile() { Close(); }

bool TTableFile::Open(const std::string& path, TAccess access, bool lockWriters) {
  // Any file already held is closed first, which also drops its lock, so one object never holds
  // two descriptors.
  Close();
  int flags = (access == TAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return false;
  struct stat st {};
  // Only a regular file is accepted. A directory or device at the path makes Open fail even though
  // open() succeeded.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (lockWriters) {
    // A zeroed flock (start 0, length 0) covers the whole file however far it grows. An
    // open-file-description lock belongs to the descriptor, so a second open in the same process
    // conflicts too. F_OFD_SETLK does not wait: a lock held elsewhere fails at once.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      ::close(fd);
      return false;
    }
  }
  m_fd = fd;
  m_access = access;
  m_path = path;
  return true;
}

bool TTableFile::Create(const std::string& path) {
  Close();
  // O_TRUNC empties a file that already exists. Unlike Open, no lock is taken here.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  m_fd = fd;
  m_access = TAccess::ReadWrite;
  m_path = path;
  return true;
}

void TTableFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool TTableFile::ReadAt(int64_t offset, void* buffer, size_t count) const {
  if (m_fd < 0 || offset < 0) return false;
  auto* p = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = ::pread(m_fd, p, count, offset);
    // A call interrupted by a signal is retried. A zero return (end of file) counts as a short
    // read and fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    count -= size_t(n);
  }
  return true;
}

bool TTableFile::WriteAt(int64_t offset, const void* buffer, size_t count) {
  if (m_fd < 0 || offset < 0 || m_access != TAccess::ReadWrite) return false;
  if (WriteFailsFor && WriteFailsFor(m_path)) return false;
  auto* p = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = ::pwrite(m_fd, p, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    count -= size_t(n);
  }
  return true;
}

int64_t TTableFile::Size() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool TTableFile::Truncate(int64_t size) {
  if (m_fd < 0 || m_access != TAccess::ReadWrite) return false;
  return ::ftruncate(m_fd, size) == 0;
}

bool TableFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory name, so the extension is appended instead:
  // "d.v/t" with ".mtd" gives "d.v/t.mtd", while "d/t.x" gives "d/t.mtd".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + extension;
  }
  return path.substr(0, dot) + extension;
}
