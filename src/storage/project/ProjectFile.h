// TProjectData: what a project file (".pbp") keeps of the user's work: the contact block of
// step 1, the release and its options of step 2, the chosen data file with the saved
// selections of step 3, and the pending recipients of an unfinished mailing. The file is a
// stream container of 30 named entries, compressed and enciphered with the container key;
// docs/project-file.md lists the entries and their encodings.
//
// A save never destroys the previous file: the new body is written beside it, flushed to disk
// and renamed over it, so the path holds either the old project or the new one, complete.
#pragma once

#include <string>
#include <vector>

#include "core/Errors.h"

struct TProjectData {
  // "ContactTop", "ContactBottom", "ContactDontInsert": where the contact block goes.
  bool contactTop = false;
  bool contactBottom = false;
  bool contactDontInsert = false;
  // "Contact" ... "Fax": the contact block's fields as typed (single-byte text).
  std::string contact, company, address1, address2, city, state, zip, country, email, webSite,
      phone, fax;
  // "HTMLFormat", "TextFormat": the message format choices.
  bool htmlFormat = false;
  bool textFormat = false;
  // "ReleaseImmediate", "SpecificDate", "NoReleaseDate": the release date choices.
  bool releaseImmediate = false;
  bool specificDate = false;
  bool noReleaseDate = false;
  // "ReleaseDate": days since 1899-12-30, the time of day as the fraction.
  double releaseDate = 0;
  std::string subject;
  std::string headline;
  // "MyMessage": the release editor's content as RTF.
  std::string myMessage;
  // "DataFile": the display name of the data file chosen in step 3.
  std::string dataFile;
  // Saved selections, one decimal number a line: "MyContacts" (RecordIDs of "My Contacts"),
  // "USAContacts" (tree indexes in "USA Media"), "CanadaContacts" (tree indexes in any other
  // data file).
  std::vector<std::string> myContacts, usaContacts, canadaContacts;
  // The pending recipients list: "DoubleSend" the addresses, "DoubleSendObj" the number attached
  // to each, line for line.
  std::vector<std::string> doubleSend, doubleSendObj;

  bool operator==(const TProjectData&) const = default;
};

// A file that is a valid container but no project this program can open.
class EProjectError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// Reads a project file. Bodies of all four kinds (compressed or not, enciphered or not) are
// read; entries may come in any order, and a missing entry reads as empty text, false or 0.
// Refuses as the container does ("Cannot open file <path>", "File is corrupt."), with the
// container's message when "ReleaseDate" is no number, and with EProjectError when the file
// holds no "MyMessage" (no release).
TProjectData ReadProjectFile(const std::string& path);

// The three saved selections of the file on disk, as a save finds them before it rewrites the
// loaded data file's one; empty when the file is missing or cannot be read.
struct TSavedSelections {
  std::vector<std::string> myContacts, usaContacts, canadaContacts;
};
TSavedSelections ReadSavedSelections(const std::string& path) noexcept;

// One entry of the project file as stored (empty when the file or the entry is missing, or
// the file cannot be read): what restoring a selection reads.
std::string ReadProjectEntry(const std::string& path, const std::string& entryName) noexcept;

// Writes the project: compressed, enciphered with the container key, replacing the file at
// `path` only once the new one is complete on disk. A symbolic link at `path` stays and its
// target is replaced; the old file's permission bits are kept. Refuses with "Cannot create
// file <path>" (EFileError) and leaves the old file as it was.
void WriteProjectFile(const std::string& path, const TProjectData& data);

// "lines" entries: every line followed by CR LF. Reading splits at CR LF, LF or CR and gives
// no empty line after a final break.
std::string JoinLines(const std::vector<std::string>& lines);
std::vector<std::string> SplitLines(const std::string& text);
