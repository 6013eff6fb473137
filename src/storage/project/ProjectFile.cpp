/*
 * Reads and writes project files through a stream container set to compress and encipher with the
 * container key. ReadProjectFile loads the container and refuses it when it lacks "MyMessage". It
 * then reads each named entry into TProjectData, splitting list entries with SplitLines and
 * parsing the release date with ReadNumber. WriteProjectFile writes the same entries, joining
 * lists with JoinLines, saves the container to a memory stream and hands those bytes to
 * ReplaceFile, which puts them in place through a temporary file and a rename. ReadSavedSelections
 * and ReadProjectEntry open the container the same way but turn any exception into an empty
 * result.
 */
#include "storage/project/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "storage/container/ContainerErrors.h"
#include "storage/container/ContainerKey.h"
#include "storage/container/DecimalText.h"
#include "storage/container/StreamContainer.h"

namespace {

// Reading and writing share this one configuration, so the flags set here decide what every save
// produces.
THKStreams ProjectContainer() {
  THKStreams container;
  container.Compressed = true;
  container.Encrypted = true;
  container.Key = kContainerKey;
  return container;
}

// A number in the user's format; a file written where the other decimal separator is usual is
// read as well, since a date number has no digit grouping that could be mistaken for it.
double ReadNumber(const THKStreams& container, const std::string& name) {
  // A missing entry gives 0 without any parsing.
  if (!container.Contains(name)) return 0;
  const std::string text = container.ReadString(name);
  const char user = UserDecimalSeparator();
  // The user's separator is tried first, then the other of '.' and ','. For example, with user ','
  // the text "45000.5" fails the first parse and reads as 45000.5 on the second. Only when both
  // parses fail is the text refused.
  if (std::optional<double> value = ParseDecimal(text, user)) return *value;
  if (std::optional<double> value = ParseDecimal(text, user == '.' ? ',' : '.')) return *value;
  throw EFloatTextError("'" + text + "' is not a valid floating point value");
}

// Being [[noreturn]], this ends every failure path of ReplaceFile, including the fail lambda, so
// no code after a failed step runs.
[[noreturn]] void CannotCreate(const std::string& path) {
  throw EFileError("Cannot create file " + path);
}

// Gives the folder to flush after the rename: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes `bytes` to `path` through a file beside it that is flushed to disk and renamed over
// the old one; the folder is flushed too, so the rename itself survives a crash.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  // A symbolic link is resolved so that the temporary file and the rename land beside its target
  // and the link itself stays. When realpath fails, as for a file not yet created, the path is
  // used as given.
  std::string target = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  const std::string temporary = target + ".saving";
  // O_TRUNC empties a ".saving" file left by an earlier interrupted save instead of appending to
  // it.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) CannotCreate(path);
  // Closes and removes the temporary before throwing, so the old file stays as it was and no
  // partial file remains.
  auto fail = [&] {
    ::close(fd);
    ::unlink(temporary.c_str());
    CannotCreate(path);
  };
  struct stat old {};
  // The old file's permission bits carry over. When stat fails because there is no old file, the
  // mode from open (0666 less the umask) stays.
  if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) fail();
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop resumes at `written`. EINTR is retried, and
  // a zero-byte write counts as a failure so the loop cannot spin.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail();
    written += std::size_t(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the path naming a
  // file with missing content.
  if (::fsync(fd) != 0) fail();
  // The descriptor is gone after close, so fail (which would close it again) is not used here.
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    CannotCreate(path);
  }
  // The temporary sits in the target's folder, so the rename replaces the target in one step and
  // the path never names a half-written file.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    CannotCreate(path);
  }
  // Flushing the folder makes the rename itself durable. A folder that cannot be opened is
  // ignored, since the file is already replaced.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace

// Every line, the last one too, gets CR LF: {"a","b"} gives "a\r\nb\r\n", and an empty vector
// gives empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Splits at CR LF, LF or CR. Trace: "a\r\nb\n\nc" gives "a", "b", "", "c"; the empty line comes
// from the two LFs in a row.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Skips the LF of a CR LF pair so the pair makes one break, not two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break is a final line; text ending in a break adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TProjectData ReadProjectFile(const std::string& path) {
  THKStreams container = ProjectContainer();
  container.LoadFromFile(path);
  // Checked before any field is read, so such a file fails with EProjectError and not with a later
  // parse error.
  if (!container.Contains("MyMessage"))
    throw EProjectError("The file " + path + " holds no press release, so it cannot be opened as a project.");

  TProjectData d;
  d.contactTop = container.ReadBool("ContactTop");
  d.contactBottom = container.ReadBool("ContactBottom");
  d.contactDontInsert = container.ReadBool("ContactDontInsert");
  d.contact = container.ReadString("Contact");
  d.company = container.ReadString("Company");
  d.address1 = container.ReadString("Address1");
  d.address2 = container.ReadString("Address2");
  d.city = container.ReadString("City");
  d.state = container.ReadString("State");
  d.zip = container.ReadString("Zip");
  d.country = container.ReadString("Country");
  d.email = container.ReadString("Email");
  d.webSite = container.ReadString("WebSite");
  d.phone = container.ReadString("Phone");
  d.fax = container.ReadString("Fax");
  d.htmlFormat = container.ReadBool("HTMLFormat");
  d.textFormat = container.ReadBool("TextFormat");
  d.releaseImmediate = container.ReadBool("ReleaseImmediate");
  d.specificDate = container.ReadBool("SpecificDate");
  d.noReleaseDate = container.ReadBool("NoReleaseDate");
  // The date is stored as text whose decimal separator depends on the writer, so it goes through
  // ReadNumber rather than a direct read.
  d.releaseDate = ReadNumber(container, "ReleaseDate");
  d.subject = container.ReadString("Subject");
  d.headline = container.ReadString("Headline");
  d.myMessage = container.ReadString("MyMessage");
  d.dataFile = container.ReadString("DataFile");
  d.myContacts = SplitLines(container.ReadString("MyContacts"));
  d.usaContacts = SplitLines(container.ReadString("USAContacts"));
  d.canadaContacts = SplitLines(container.ReadString("CanadaContacts"));
  d.doubleSend = SplitLines(container.ReadString("DoubleSend"));
  d.doubleSendObj = SplitLines(container.ReadString("DoubleSendObj"));
  return d;
}

// Any failure, even one after some entries were read, returns all three lists empty rather than a
// partly filled result.
TSavedSelections ReadSavedSelections(const std::string& path) noexcept {
  TSavedSelections saved;
  try {
    THKStreams container = ProjectContainer();
    container.LoadFromFile(path);
    saved.myContacts = SplitLines(container.ReadString("MyContacts"));
    saved.usaContacts = SplitLines(container.ReadString("USAContacts"));
    saved.canadaContacts = SplitLines(container.ReadString("CanadaContacts"));
  } catch (...) {
    return {};
  }
  return saved;
}

std::string ReadProjectEntry(const std::string& path, const std::string& entryName) noexcept {
  try {
    THKStreams container = ProjectContainer();
    container.LoadFromFile(path);
    return container.ReadString(entryName);
  } catch (...) {
    return {};
  }
}

// The write order differs from the read order; ReadProjectFile looks entries up by name.
void WriteProjectFile(const std::string& path, const TProjectData& d) {
  THKStreams container = ProjectContainer();
  container.WriteBool("ContactTop", d.contactTop);
  container.WriteBool("ContactBottom", d.contactBottom);
  container.WriteBool("ContactDontInsert", d.contactDontInsert);
  container.WriteString("Contact", d.contact);
  container.WriteString("Company", d.company);
  container.WriteString("Address1", d.address1);
  container.WriteString("Address2", d.address2);
  container.WriteString("City", d.city);
  container.WriteString("State", d.state);
  container.WriteString("Zip", d.zip);
  container.WriteString("Country", d.country);
  container.WriteString("Email", d.email);
  container.WriteString("WebSite", d.webSite);
  container.WriteString("Phone", d.phone);
  container.WriteString("Fax", d.fax);
  container.WriteBool("HTMLFormat", d.htmlFormat);
  container.WriteBool("TextFormat", d.textFormat);
  container.WriteBool("ReleaseImmediate", d.releaseImmediate);
  container.WriteBool("SpecificDate", d.specificDate);
  container.WriteBool("NoReleaseDate", d.noReleaseDate);
  container.WriteFloat("ReleaseDate", d.releaseDate);
  container.WriteString("Subject", d.subject);
  container.WriteString("Headline", d.headline);
  container.WriteString("MyMessage", d.myMessage);
  container.WriteString("DataFile", d.dataFile);
  container.WriteString("DoubleSend", JoinLines(d.doubleSend));
  container.WriteString("DoubleSendObj", JoinLines(d.doubleSendObj));
  container.WriteString("MyContacts", JoinLines(d.myContacts));
  container.WriteString("USAContacts", JoinLines(d.usaContacts));
  container.WriteString("CanadaContacts", JoinLines(d.canadaContacts));
  // The whole body is built in memory first, so the disk is touched only in ReplaceFile.
  TMemoryStream body;
  container.SaveToStream(body);
  ReplaceFile(path, body.Bytes());
}
