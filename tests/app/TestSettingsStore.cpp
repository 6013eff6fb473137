// The settings store: encodings, defaults and the bytes of scrambled values.
#include <QFile>
#include <gtest/gtest.h>

#include "base/SettingsStore.h"
#include "support/QtPrinters.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
  // The store reads and writes a file, so removing it gives each test empty settings.
  void SetUp() override { QFile::remove(TSettingsStore::FileName()); }
  // Reads the file's raw text; an absent or unreadable file gives an empty array.
  QByteArray IniText() {
    QFile file(TSettingsStore::FileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  TSettingsStore store;
};

TEST_F(SettingsStoreTest, IntegersAndBooleansAreStoredAsText) {
  ASSERT_TRUE(store.Open());
  store.WriteInteger("Preferences", "TimeOut", 30);
  store.WriteBool("Preferences", "IncludeNotice", true);
  store.WriteBool("Sending Method", "AuthenticationType", false);
  // Reading happens after Close, so the checks see what reached the file.
  store.Close();
  const QByteArray ini = IniText();
  EXPECT_TRUE(ini.contains("[Preferences]")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("TimeOut=30")) << ini.toStdString();
  // A boolean is written as 1 or 0, not as a word.
  EXPECT_TRUE(ini.contains("IncludeNotice=1")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("AuthenticationType=0")) << ini.toStdString();
}

TEST_F(SettingsStoreTest, MissingAndMalformedValuesGiveTheDefault) {
  ASSERT_TRUE(store.Open());
  // "ten" does not parse as an integer, so the read below gives the default 10.
  store.WriteString("Preferences", "Connections", "ten");
  store.WriteString("Preferences", "IncludeNotice", "7");
  EXPECT_EQ(store.ReadInteger("Preferences", "Connections", 10), 10);
  EXPECT_EQ(store.ReadInteger("Preferences", "TimeOut", 30), 30);
  // "7" reads as true, since any non-zero number counts.
  EXPECT_TRUE(store.ReadBool("Preferences", "IncludeNotice", false));  // any non-zero number
  EXPECT_FALSE(store.ReadBool("Sending Method", "AuthenticationType", false));
  EXPECT_EQ(store.ReadString("Sending Method", "LocalSmtpPort", "25"), "25");
  store.Close();
  // Reopening reads what was written; the store is file-backed, not an object cache.
  TSettingsStore other;
  ASSERT_TRUE(other.Open());
  EXPECT_EQ(other.ReadString("Preferences", "Connections", ""), "ten");
}

TEST_F(SettingsStoreTest, ScrambledBytesSurviveWithZeroBytes) {
  QByteArray bytes;
  // Every byte value 0 to 255 follows four leading bytes, two of them zero, and a zero byte ends
  // the data, so the encoding cannot stop at a NUL.
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  bytes.append('\0');
  bytes.prepend(QByteArray("\0\0&*", 4));
  ASSERT_TRUE(store.Open());
  store.WriteBytes("Sending Method", "Account", bytes);
  store.Close();
  TSettingsStore reader;
  ASSERT_TRUE(reader.Open());
  // A second store must give back the same bytes, zeros included.
  EXPECT_EQ(reader.ReadBytes("Sending Method", "Account"), bytes);
}

TEST_F(SettingsStoreTest, LabelFloatsAreRawDoublesUnderTheProductKey) {
  ASSERT_TRUE(store.Open());
  // Both values are exact in binary, 2.625 being 21/8 and -0.125 being -1/8, so exact equality
  // holds after the round trip.
  store.WriteFloat("LabelWidth", 2.625);
  store.WriteFloat("HGap", -0.125);
  // The empty section is where WriteFloat puts its keys; three bytes cannot form a double, so
  // ReadFloat gives no value.
  store.WriteString("", "VGap", "abc");  // not 8 bytes: unreadable
  store.Close();
  ASSERT_TRUE(store.Open());
  EXPECT_EQ(store.ReadFloat("LabelWidth"), 2.625);
  EXPECT_EQ(store.ReadFloat("HGap"), -0.125);
  EXPECT_FALSE(store.ReadFloat("VGap").has_value());
  EXPECT_FALSE(store.ReadFloat("LabelHeight").has_value());
  // A float is stored as the eight raw bytes of a double under the empty section.
  EXPECT_EQ(store.ReadBytes("", "LabelWidth").size(), 8);
}

}  // namespace
