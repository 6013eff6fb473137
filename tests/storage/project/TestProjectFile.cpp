// The project file: every entry written and read back, bodies written by other writers (all four
// marker combinations, entries in any order, entries missing), the refusals, and saves that
// leave either the old project or the new one on disk when the writer is killed at any moment.
// QC_KILL_ROUNDS sets the number of kills (default 30).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/LittleEndian.h"
#include "storage/container/ContainerErrors.h"
#include "storage/container/ContainerKey.h"
#include "storage/container/StreamContainer.h"
#include "storage/project/ProjectFile.h"
#include "support/ExpectError.h"
#include "support/TempFolder.h"

namespace {

TProjectData Sample() {
  TProjectData d;
  d.contactBottom = true;
  d.contact = "Ren\xE9 M\xFCller";  // Latin-1 text stays byte for byte
  d.company = "Acme";
  d.address1 = "12 Main St";
  d.address2 = "Suite 4";
  d.city = "Springfield";
  d.state = "IL";
  d.zip = "62701";
  d.country = "USA";
  d.email = "press@acme.example";
  d.webSite = "www.acme.example";
  d.phone = "555-0100";
  d.fax = "555-0101";
  d.textFormat = true;
  d.specificDate = true;
  d.releaseDate = 46368;  // 2026-12-13
  d.subject = "Acme launches";
  d.headline = "A headline";
  d.myMessage = "{\\rtf1\\ansi Body\\par\r\n}\r\n";
  d.dataFile = "Canada Media";
  d.myContacts = {"7", "12"};
  d.usaContacts = {"3"};
  d.canadaContacts = {"1", "2", "5"};
  d.doubleSend = {"a@x.example", "b@y.example"};
  d.doubleSendObj = {"4", "9"};
  return d;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A body as another writer may lay it out: not compressed, not enciphered, entries unsorted.
std::string PlainBody(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string body = "  ";
  body += std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  LittleEndian::Append<std::int32_t>(body, std::int32_t(entries.size()));
  for (const auto& [name, data] : entries) {
    LittleEndian::Append<std::uint16_t>(body, std::uint16_t(name.size()));
    body += name;
    LittleEndian::Append<std::int32_t>(body, std::int32_t(data.size()));
    body += data;
  }
  return body;
}

TEST(ProjectFileTest, EveryEntryComesBackAsWritten) {
  TTempFolder dir;
  const std::string path = dir.File("work.pbp");
  const TProjectData written = Sample();
  WriteProjectFile(path, written);
  EXPECT_EQ(ReadProjectFile(path), written);

  // The file holds the 30 entries, compressed and enciphered with the container key.
  THKStreams container;
  container.Key = kContainerKey;
  container.LoadFromFile(path);
  EXPECT_EQ(container.Count(), 30);
  EXPECT_EQ(container.ReadString("DoubleSendObj"), "4\r\n9\r\n");
  EXPECT_EQ(container.ReadString("ContactBottom"), std::string(4, '\xFF'));
  EXPECT_EQ(ReadBytes(path).substr(0, 2), "&*");
  // A second save replaces the file and leaves nothing beside it.
  TProjectData changed = written;
  changed.subject = "Second";
  WriteProjectFile(path, changed);
  EXPECT_EQ(ReadProjectFile(path).subject, "Second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ProjectFileTest, BodiesOfEveryKindAreRead) {
  TTempFolder dir;
  for (const bool compressed : {false, true}) {
    for (const bool encrypted : {false, true}) {
      THKStreams container;
      container.Compressed = compressed;
      container.Encrypted = encrypted;
      container.Key = kContainerKey;
      container.WriteString("MyMessage", "{\\rtf1 x}");
      container.WriteString("subject", "Lower-case name");  // names ignore letter case
      container.WriteBool("HTMLFormat", true);
      container.WriteFloat("ReleaseDate", 46368.5);
      const std::string path = dir.File("k" + std::to_string(compressed) + std::to_string(encrypted));
      container.SaveToFile(path);
      const TProjectData d = ReadProjectFile(path);
      EXPECT_EQ(d.subject, "Lower-case name");
      EXPECT_TRUE(d.htmlFormat);
      EXPECT_EQ(d.releaseDate, 46368.5);
      // Everything missing reads as empty, false or 0.
      EXPECT_EQ(d.contact, "");
      EXPECT_FALSE(d.contactTop);
      EXPECT_TRUE(d.doubleSend.empty());
    }
  }
  // Entries in any order, lines ending in LF only, a number written with a decimal comma.
  const std::string path = dir.File("other.pbp");
  WriteBytes(path, PlainBody({{"USAContacts", "3\n8\n"},
                              {"ReleaseDate", "46368,25"},
                              {"MyMessage", ""},
                              {"DoubleSend", "a@x.example\r\n"},
                              {"Company", "Zeta"}}));
  const TProjectData d = ReadProjectFile(path);
  EXPECT_EQ(d.usaContacts, (std::vector<std::string>{"3", "8"}));
  EXPECT_EQ(d.releaseDate, 46368.25);
  EXPECT_EQ(d.company, "Zeta");
  EXPECT_EQ(d.doubleSend, std::vector<std::string>{"a@x.example"});
}

TEST(ProjectFileTest, RefusalsSayWhatIsWrong) {
  TTempFolder dir;
  const std::string missing = dir.File("none.pbp");
  EXPECT_TRUE(ThrowsError<EFileError>([&] { ReadProjectFile(missing); }, "Cannot open file " + missing));
  const std::string corrupt = dir.File("corrupt.pbp");
  WriteBytes(corrupt, "&*not a container at all");
  EXPECT_TRUE(ThrowsError<ECorruptFile>([&] { ReadProjectFile(corrupt); }, "File is corrupt."));
  const std::string noRelease = dir.File("norelease.pbp");
  WriteBytes(noRelease, PlainBody({{"Subject", "s"}}));
  EXPECT_TRUE(ThrowsError<EProjectError>(
      [&] { ReadProjectFile(noRelease); },
      "The file " + noRelease + " holds no press release, so it cannot be opened as a project."));
  const std::string badDate = dir.File("baddate.pbp");
  WriteBytes(badDate, PlainBody({{"MyMessage", ""}, {"ReleaseDate", "soon"}}));
  EXPECT_TRUE(ThrowsError<EFloatTextError>([&] { ReadProjectFile(badDate); },
                                           "'soon' is not a valid floating point value"));

  // Reading the selections before a save ignores what cannot be read.
  EXPECT_TRUE(ReadSavedSelections(corrupt).usaContacts.empty());
  EXPECT_EQ(ReadProjectEntry(corrupt, "Subject"), "");
  EXPECT_EQ(ReadProjectEntry(noRelease, "subject"), "s");
}

TEST(ProjectFileTest, LinesSplitAtEveryKindOfBreak) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {"", {}},
      {"1\r\n", {"1"}},
      {"1\r\n2", {"1", "2"}},
      {"1\n2\n", {"1", "2"}},
      {"1\r2\r", {"1", "2"}},
      {"1\r\n\r\n2\r\n", {"1", "", "2"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLines(text), lines) << text;
  EXPECT_EQ(JoinLines({"1", "", "2"}), "1\r\n\r\n2\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(ProjectFileTest, ASaveThatCannotBeWrittenLeavesTheOldFile) {
  TTempFolder dir;
  const std::string path = dir.File("kept.pbp");
  WriteProjectFile(path, Sample());
  const std::string before = ReadBytes(path);
  // The new file cannot be made beside the old one (a folder stands in its place; this stops
  // root too, where a read-only folder would not).
  std::filesystem::create_directory(path + ".saving");
  TProjectData changed = Sample();
  changed.subject = "Lost";
  EXPECT_TRUE(ThrowsError<EFileError>([&] { WriteProjectFile(path, changed); }, "Cannot create file " + path));
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(ProjectFileTest, ALinkStaysALinkAndTheModeIsKept) {
  TTempFolder dir;
  const std::string target = dir.File("real.pbp");
  const std::string link = dir.File("link.pbp");
  WriteProjectFile(target, Sample());
  ::chmod(target.c_str(), 0640);
  std::filesystem::create_symlink(target, link);
  TProjectData changed = Sample();
  changed.subject = "Through the link";
  WriteProjectFile(link, changed);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadProjectFile(target).subject, "Through the link");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // A missing folder cannot take the file.
  const std::string nowhere = dir.File("no/such/folder.pbp");
  EXPECT_TRUE(ThrowsError<EFileError>([&] { WriteProjectFile(nowhere, Sample()); },
                                      "Cannot create file " + nowhere));
}

// A writer killed while saving leaves the old project or the new one, complete: the child saves
// two different projects in turn until it is killed at a random moment.
TEST(ProjectFileTest, AKilledSaveLeavesTheOldProjectOrTheNewOne) {
  TTempFolder dir;
  const std::string path = dir.File("killed.pbp");
  TProjectData first = Sample();
  TProjectData second = Sample();
  second.subject = "The second project";
  second.myMessage = std::string(300000, 'x');  // a larger body takes longer to write
  second.canadaContacts.assign(20000, "123");
  WriteProjectFile(path, first);

  const char* env = std::getenv("QC_KILL_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 30;
  std::mt19937 random(20261213);
  int sawFirst = 0, sawSecond = 0;
  for (int round = 0; round < rounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) WriteProjectFile(path, i % 2 ? first : second);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const TProjectData found = ReadProjectFile(path);  // never torn: this would refuse
    ASSERT_TRUE(found == first || found == second) << "round " << round;
    (found == first ? sawFirst : sawSecond)++;
  }
  // A save after a killed one works, and takes the file left half-written beside it along.
  WriteProjectFile(path, first);
  EXPECT_EQ(ReadProjectFile(path), first);
  EXPECT_FALSE(std::filesystem::exists(path + ".saving"));
  RecordProperty("first", sawFirst);
  RecordProperty("second", sawSecond);
}

}  // namespace
