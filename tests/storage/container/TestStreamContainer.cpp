// THKStreams: the body format with its markers, padding and signature, loading failures and what
// they leave behind, entry operations, and text scrambling.
#include "ContainerTestData.h"

#include "storage/container/blowfish/Blowfish.h"
#include "storage/container/ContainerErrors.h"
#include "storage/container/DecimalText.h"
#include "storage/container/StreamContainer.h"

#include "core/Errors.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

#include "support/ExpectError.h"

#include <filesystem>

namespace {

using ContainerTest::U16;
using ContainerTest::U32;

// These eight bytes follow the two marker bytes at the start of every payload.
const std::string kSignature("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

// An entry is laid out as a 16-bit name length, the name, a 32-bit data length, and then the data.
std::string Entry(const std::string& name, const std::string& data) {
  return U16(std::uint32_t(name.size())) + name + U32(std::uint32_t(data.size())) + data;
}

std::string Save(THKStreams& c) {
  TMemoryStream body;
  c.SaveToStream(body);
  return body.Bytes();
}

void Load(THKStreams& c, const std::string& bytes) {
  TMemoryStream body(bytes);
  c.LoadFromStream(body);
}

}  // namespace

TEST(StreamContainer, EmptyContainerIsSignatureAndZeroCount) {
  THKStreams c;
  c.Compressed = false;
  // With neither compression nor a key, the body is two blank markers, then the signature, then a
  // count of zero.
  EXPECT_EQ(Save(c), "  " + kSignature + U32(0));
  c.Compressed = true;
  c.Encrypted = true;
  c.Key = "QXT805";
  c.AddEmpty("gone");
  // Clear drops "gone", so the body saved next holds no entries while still being compressed and
  // enciphered.
  c.Clear();
  std::string body = Save(c);
  EXPECT_EQ(body.substr(0, 2), "&*");
  THKStreams back;
  back.Key = "QXT805";
  back.WriteString("old", "x");
  // Loading replaces what the container held, so "old" is gone afterwards.
  Load(back, body);
  EXPECT_EQ(back.Count(), 0);
}

TEST(StreamContainer, SavedEntriesLoadBackSortedWithTheirMarkers) {
  for (bool compressed : {false, true}) {
    for (bool encrypted : {false, true}) {
      THKStreams c;
      c.Compressed = compressed;
      c.Encrypted = encrypted;
      c.Key = "R73-Kw8dPa";
      c.WriteString("Subject", "Launch of the new line");
      c.AddEmpty("MyMessage");
      c.WriteBool("HTMLFormat", true);
      c.WriteString("zip", std::string("\0\xFF\x80", 3));
      std::string body = Save(c);
      // The first marker is '&' when compressed and ' ' otherwise. The second is '*' when
      // enciphered and ' ' otherwise.
      EXPECT_EQ(body[0], compressed ? '&' : ' ');
      EXPECT_EQ(body[1], encrypted ? '*' : ' ');

      THKStreams back;
      back.Key = "R73-Kw8dPa";
      back.Compressed = !compressed;
      back.Encrypted = !encrypted;
      Load(back, body);
      // Names come back sorted without regard to case, and lookups such as "subject" and "ZIP"
      // ignore case too.
      EXPECT_EQ(back.Names(), (std::vector<std::string>{"HTMLFormat", "MyMessage", "Subject", "zip"}));
      EXPECT_EQ(back.ReadString("subject"), "Launch of the new line");
      EXPECT_EQ(back.ReadString("ZIP"), std::string("\0\xFF\x80", 3));
      EXPECT_TRUE(back.ReadBool("HTMLFormat"));
      EXPECT_EQ(back.Compressed, compressed);
      EXPECT_EQ(back.Encrypted, encrypted);
    }
  }
}

TEST(StreamContainer, PaddingFillsToWholeBlocksWithOnesAndItsLength) {
  // Uncompressed payload: 12 bytes of header, then one entry of 2 + 1 + 4 + k bytes; k = 3 gives
  // a payload of 22 bytes (one 0x01, then 1), k = 4 one of 23 bytes (eight 0x01, then 8).
  for (auto [k, padded] : {std::pair{0, 24}, std::pair{3, 24}, std::pair{4, 32}, std::pair{7, 32}}) {
    THKStreams c;
    c.Compressed = false;
    c.Encrypted = true;
    c.Key = "QXT805";
    c.WriteString("e", std::string(std::size_t(k), 'v'));
    std::string payload = kSignature + U32(1) + Entry("e", std::string(std::size_t(k), 'v'));
    std::string body = Save(c);
    ASSERT_EQ(body.size(), 2u + std::size_t(padded)) << k;
    // Every byte after the two markers is enciphered, in whole 8-byte blocks.
    TBlowfish bf;
    ASSERT_TRUE(bf.SetKey("QXT805"));
    std::string plain = body.substr(2);
    bf.DecryptEcb(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
    // Here is a trace for k = 0: the payload is 8 + 4 + 2 + 1 + 4 = 19 bytes, so 24 - 19 - 1 = 4
    // bytes of 0x01 are added, followed by the byte 4.
    std::size_t n = std::size_t(padded) - payload.size() - 1;
    EXPECT_EQ(plain, payload + std::string(n, '\x01') + char(n)) << k;
  }
}

TEST(StreamContainer, EncryptedWithoutKeyIsWrittenPlain) {
  THKStreams c;
  c.Encrypted = true;
  c.WriteString("a", "b");
  std::string body = Save(c);
  // With no key, the Encrypted flag has no effect: the second marker is blank, and reading needs
  // no key.
  EXPECT_EQ(body[1], ' ');
  THKStreams back;
  Load(back, body);
  EXPECT_EQ(back.ReadString("a"), "b");
  EXPECT_FALSE(back.Encrypted);
}

TEST(StreamContainer, CorruptBodiesFailAndKeepTheEntries) {
  THKStreams writer;
  writer.Encrypted = true;
  writer.Key = "QXT805";
  writer.WriteString("Contact", "Ann");
  std::string good = Save(writer);
  // The same entry is saved again without encipherment; halving that body cuts its compressed
  // payload short.
  std::string compressedPlain = [&] {
    writer.Encrypted = false;
    return Save(writer);
  }();

  // Every case must throw ECorruptFile, call OnCorrupt exactly once, and leave the entry already
  // held untouched.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty body", ""},
      {"markers only", "&*"},
      {"plain payload without signature", "  " + std::string(20, '\x07')},
      {"wrong key", good},
      {"deciphered padding longer than the data", std::string("&*") + std::string(8, 'z')},
      {"compressed length beyond a container", "& " + U32(0x7FFFFFFF) + std::string(16, '\0')},
      {"truncated compressed payload", compressedPlain.substr(0, compressedPlain.size() / 2)},
      {"garbage compressed payload", "& " + ContainerTest::RandomBytes(200, 9)},
  };
  for (const auto& [name, bytes] : cases) {
    THKStreams c;
    // Only the "wrong key" case reads with a key other than the one the body was saved with.
    c.Key = name == "wrong key" ? "QXT806" : "QXT805";
    c.WriteString("Keep", "me");
    int corruptCalls = 0;
    c.OnCorrupt = [&](THKStreams&) { ++corruptCalls; };
    EXPECT_TRUE(ThrowsError<ECorruptFile>([&] { Load(c, bytes); }, "File is corrupt.")) << name;
    EXPECT_EQ(corruptCalls, 1) << name;
    EXPECT_EQ(c.ReadString("Keep"), "me") << name;
  }

  THKStreams noKey;
  // An enciphered body loaded with no key at all is also corrupt. No OnCorrupt handler is needed
  // for that.
  EXPECT_TRUE(ThrowsError<ECorruptFile>([&] { Load(noKey, good); }, "File is corrupt."));
}

TEST(StreamContainer, KeyFromOnAskForKeyIsUsedAndKept) {
  THKStreams writer;
  writer.Encrypted = true;
  writer.Key = "secret";
  writer.WriteString("n", "v");
  std::string body = Save(writer);
  THKStreams reader;
  reader.Key = "other";
  // The key returned by OnAskForKey replaces the wrong one, is used to decipher, and stays in Key
  // afterwards.
  reader.OnAskForKey = [](THKStreams&) { return std::string("secret"); };
  Load(reader, body);
  EXPECT_EQ(reader.ReadString("n"), "v");
  EXPECT_EQ(reader.Key, "secret");
}

TEST(StreamContainer, WeakKeyLeavesThePaddedPayloadUnchanged) {
  TBlowfish bf;
  // SetKey fails for this key. The body still gets the '*' marker and its padding, but its bytes
  // are left as they are.
  ASSERT_FALSE(bf.SetKey("weak50582"));  // its S-boxes repeat an entry
  THKStreams c;
  c.Compressed = false;
  c.Encrypted = true;
  c.Key = "weak50582";
  c.WriteString("e", "x");
  std::string payload = kSignature + U32(1) + Entry("e", "x");
  // The payload is 8 + 4 + 2 + 1 + 4 + 1 = 20 bytes, so n = 8 - 21 % 8 = 3 and the body is 2 + 24
  // bytes.
  std::size_t n = 8 - (payload.size() + 1) % 8;
  EXPECT_EQ(Save(c), " *" + payload + std::string(n, '\x01') + char(n));
  THKStreams back;
  back.Key = "weak50582";
  Load(back, Save(c));
  EXPECT_EQ(back.ReadString("e"), "x");
}

// Duplicates differ in ASCII or Latin-1 letter case ("\xC9cole" is written with \x63 for its
// "c", which would otherwise extend the hex escape).
TEST(StreamContainer, LaterDuplicateAndEmptyNamesAreDropped) {
  // Seven entries are declared. The nameless entry is dropped, and so is each later name equal to
  // an earlier one when case is ignored ("NAME", "\xE9\x43OLE"). The first data written under a
  // name wins.
  std::string payload = kSignature + U32(7) + Entry("Name", "first") + Entry("", "nameless") +
                        Entry("NAME", "second") + Entry("Other", "o") + Entry("\xC9\x63ole", "e1") +
                        Entry("\xE9\x43OLE", "e2") + Entry("\xE9\x63ole!", "e3");
  THKStreams c;
  Load(c, "  " + payload);
  // High bytes sort after ASCII. "\xE9\x63ole!" differs from "\xC9\x63ole" by its "!", so it
  // stays.
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"Name", "Other", "\xC9\x63ole", "\xE9\x63ole!"}));
  EXPECT_EQ(c.ReadString("name"), "first");
  EXPECT_EQ(c.ReadString("\xE9\x63ole"), "e1");
}

// Names match without regard to the case of Latin-1 letters (\xC0-\xDE but \xD7 against
// \xE0-\xFE), as of ASCII ones; other bytes, the signs \xD7 and \xF7 among them, match only
// themselves. Sorting follows the same folding. (Loading: LaterDuplicateAndEmptyNamesAreDropped.)
TEST(StreamContainer, NamesDifferingOnlyInLatin1LetterCaseAreOneEntry) {
  THKStreams c;
  c.WriteString("\xC9t\xE9", "first");   // "Été"
  c.WriteString("\xE9T\xC9", "second");  // "éTÉ": the same entry
  c.WriteString("\xDEorn", "thorn");
  c.WriteString("\xD7", "times");
  c.WriteString("\xF7", "divided");
  c.WriteString("zulu", "z");
  // Sorting compares the lower-case form of each byte: 'z' (0x7A) < \xD7 < \xE9 (from \xC9) < \xF7
  // < \xFE (from \xDE).
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"zulu", "\xD7", "\xC9t\xE9", "\xF7", "\xDEorn"}));
  EXPECT_EQ(c.ReadString("\xC9T\xC9"), "second");
  EXPECT_EQ(c.ReadString("\xFEORN"), "thorn");
  EXPECT_EQ(c.ReadString("\xD7"), "times");
  EXPECT_EQ(c.ReadString("\xF7"), "divided");
}

TEST(StreamContainer, PayloadShorterThanItsSizesIsAReadErrorKeepingWhatWasRead) {
  // The three payloads fail in different ways: the data is shorter than its size of 10, a size of
  // 0xFFFFFFF0 is followed by nothing, and a name length of 40000 is followed by one byte.
  const std::vector<std::string> payloads = {
      kSignature + U32(2) + Entry("A", "1") + U16(1) + "B" + U32(10) + "short",
      kSignature + U32(2) + Entry("A", "1") + U16(1) + "B" + U32(0xFFFFFFF0),
      kSignature + U32(2) + Entry("A", "1") + U16(40000) + "B",
  };
  for (const std::string& payload : payloads) {
    THKStreams c;
    c.WriteString("Before", "x");
    EXPECT_THROW(Load(c, "  " + payload), EStreamReadError);
    // A short payload throws EStreamReadError rather than ECorruptFile. The entries read before
    // the failure replace the old ones, so "Before" is gone and "A" stays.
    EXPECT_EQ(c.Names(), (std::vector<std::string>{"A"}));
  }
}

TEST(StreamContainer, EntryOperations) {
  THKStreams c;
  c.WriteString("MyMessage", "rtf");
  // Writing under the same name in another case replaces the data; it does not add an entry.
  c.WriteString("mymessage", "");
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.ReadString("MYMESSAGE"), "");
  EXPECT_EQ(c.ReadString("missing"), "");
  EXPECT_FALSE(c.ReadBool("missing"));
  EXPECT_EQ(c.ReadFloat("missing"), 0.0);
  c.WriteBool("flag", false);
  // WriteBool stores four bytes. For false all four are zero (the project test shows true as four
  // 0xFF bytes).
  EXPECT_EQ(c.ReadString("flag"), std::string(4, '\0'));
  EXPECT_FALSE(c.ReadBool("flag"));

  TMemoryStream source(std::string("whole source"));
  source.SetPosition(6);
  // The whole source is copied whatever its position. An empty name, a null stream, and a name
  // already present in another case are all ignored, so Count is 3.
  c.AddStream("copy", &source);
  c.AddStream("", &source);
  c.AddStream("none", nullptr);
  TMemoryStream other(std::string("ignored"));
  c.AddStream("COPY", &other);
  EXPECT_EQ(c.ReadString("copy"), "whole source");
  EXPECT_EQ(c.Count(), 3);

  TMemoryStream dest(std::string("12"));
  dest.SetPosition(2);
  // The entry is written at dest's position, and dest is then rewound to 0. It is rewound even
  // when the entry is missing.
  c.ExtractStream("Copy", dest);
  EXPECT_EQ(dest.Bytes(), "12whole source");
  EXPECT_EQ(dest.Position(), 0u);
  dest.SetPosition(5);
  c.ExtractStream("absent", dest);
  EXPECT_EQ(dest.Position(), 0u);

  // GetStream gives the entry's own stream, so writing to it changes the stored data. A missing
  // name throws with index -1.
  c.GetStream("copy").SetPosition(0);
  c.GetStream("copy").Write(std::string_view("W"));
  EXPECT_EQ(c.ReadString("copy"), "Whole source");
  EXPECT_TRUE(ThrowsError<EEntryIndexError>([&] { c.GetStream("absent"); }, "List index out of bounds (-1)"));
}

TEST(StreamContainer, FloatsAreDecimalTextInTheUserFormat) {
  THKStreams c;
  c.WriteFloat("ReleaseDate", 45123.541666666664);
  EXPECT_EQ(c.ReadString("ReleaseDate"), FormatDecimal(45123.541666666664, UserDecimalSeparator()));
  // The stored text keeps 15 significant digits: 45123.541666666664 becomes 45123.5416666667.
  EXPECT_DOUBLE_EQ(c.ReadFloat("ReleaseDate"), 45123.5416666667);

  // 0.0001 stays plain while 0.00001 switches to exponent form. 15 integer digits stay plain, and
  // an exponent has neither a plus sign nor leading zeros.
  const std::vector<std::pair<double, std::string>> formats = {
      {45123.541666666664, "45123,5416666667"}, {0.0001, "0,0001"}, {0.00001, "1E-5"},
      {1e20, "1E20"}, {-2.5, "-2,5"}, {0, "0"}, {123456789012345.0, "123456789012345"}, {1.5e-7, "1,5E-7"}};
  for (const auto& [value, text] : formats) {
    EXPECT_EQ(FormatDecimal(value, ','), text);
    ASSERT_TRUE(ParseDecimal(text, ',').has_value()) << text;
    EXPECT_DOUBLE_EQ(*ParseDecimal(text, ','), std::stod(FormatDecimal(value, '.'))) << text;
  }
  // With a comma as the separator, a dot is rejected, as are a second comma, a bare exponent, a
  // doubled sign and inner blanks.
  for (const std::string bad : {"", "abc", "1.5", "1,2,3", "1E", "--1", "1 2"}) EXPECT_FALSE(ParseDecimal(bad, ',')) << bad;
  // Blanks around the number are accepted.
  EXPECT_EQ(*ParseDecimal(" 2,5 ", ','), 2.5);

  c.WriteString("Bad", "12x");
  EXPECT_TRUE(
      ThrowsError<EFloatTextError>([&] { c.ReadFloat("Bad"); }, "'12x' is not a valid floating point value"));
}

TEST(StreamContainer, FilesThatCannotBeOpenedOrCreated) {
  TTempFolder folder("qc-container");
  const std::string dir = folder.Path().string();
  THKStreams c;
  c.WriteString("Keep", "me");
  std::string missing = dir + "/missing.pbp";
  EXPECT_TRUE(ThrowsError<EFileError>([&] { c.LoadFromFile(missing); }, "Cannot open file " + missing));
  std::string unwritable = dir + "/no/such/folder.pbp";
  EXPECT_TRUE(ThrowsError<EFileError>([&] { c.SaveToFile(unwritable); }, "Cannot create file " + unwritable));
  c.Encrypted = true;
  c.Key = "QXT805";
  c.SaveToFile(dir + "/p.pbp");
  THKStreams back;
  back.Key = "QXT805";
  back.LoadFromFile(dir + "/p.pbp");
  EXPECT_EQ(back.ReadString("Keep"), "me");
}

TEST(ScrambleText, RoundTripsAndIsDeterministic) {
  for (const std::string key : {"QXT805", "R73-Kw8dPa"}) {
    for (const std::string& text : std::vector<std::string>{"", "a", "john.smith@newsroom.example.com", std::string(300, 'x') + "\xE9\xFF"}) {
      // Even empty text gives a non-empty body starting with "&*", and the same key and text
      // always give the same bytes.
      std::string scrambled = ScrambleText(key, text);
      EXPECT_FALSE(scrambled.empty());
      EXPECT_EQ(scrambled.substr(0, 2), "&*");
      EXPECT_EQ(ScrambleText(key, text), scrambled);
      EXPECT_EQ(UnscrambleText(key, scrambled), text);
      if (!text.empty()) {
        EXPECT_EQ(scrambled.find(text), std::string::npos);
      }
    }
  }
  EXPECT_EQ(UnscrambleText("QXT805", ""), "");
}

TEST(ScrambleText, OtherKeyOrDamagedBytesAreCorrupt) {
  std::string scrambled = ScrambleText("QXT805", "editor@daily.example");
  // The cases are the right bytes read with the wrong key, the body cut by one block, and a body
  // too short for any block. All are reported as corrupt.
  for (const std::string& bytes : {scrambled, scrambled.substr(0, scrambled.size() - 8), std::string("&*x")}) {
    EXPECT_THROW(UnscrambleText("R73-Kw8dPa", bytes), ECorruptFile);
  }
  // An entry named after the key that declares 50 bytes but holds 5 is ECorruptFile here, whereas
  // LoadFromStream reports EStreamReadError for the same shortfall.
  std::string truncatedEntry = "  " + kSignature + U32(1) + U16(6) + "QXT805" + U32(50) + "short";
  EXPECT_THROW(UnscrambleText("QXT805", truncatedEntry), ECorruptFile);
  // Another key's container is readable, but holds no entry named after this key.
  THKStreams plain;
  plain.WriteString("R73-Kw8dPa", "text");
  EXPECT_EQ(UnscrambleText("QXT805", Save(plain)), "");
}

TEST(StreamContainer, SaveThatFailsToBuildLeavesTheOldFileIntact) {
  TTempFolder folder("qc-container");
  const std::string dir = folder.Path().string();
  std::string path = dir + "/p.pbp";
  THKStreams good;
  good.WriteString("Keep", "me");
  good.SaveToFile(path);
  THKStreams bad;
  // A name of 0x10000 bytes does not fit its 16-bit length. The save throws EEntryTooLarge, and
  // the file written before stays readable.
  bad.WriteString(std::string(0x10000, 'n'), "name too long for its size field");
  EXPECT_THROW(bad.SaveToFile(path), EEntryTooLarge);
  THKStreams back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.ReadString("Keep"), "me");
}

TEST(ScrambleText, BodyDeclaringMoreThanAScrambledValueNeedsIsCorrupt) {
  // Two MiB of one letter compress to under 100000 bytes. Unscrambling this body is refused as
  // corrupt, while the same text at 1000 bytes round-trips.
  std::string body = ScrambleText("QXT805", std::string(2u << 20, 'a'));
  EXPECT_LT(body.size(), 100000u);
  EXPECT_THROW(UnscrambleText("QXT805", body), ECorruptFile);
  EXPECT_EQ(UnscrambleText("QXT805", ScrambleText("QXT805", std::string(1000, 'a'))), std::string(1000, 'a'));
}
