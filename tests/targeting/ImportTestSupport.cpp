/*
 * Provides the helpers for the import tests: files written byte for byte, a fixed text that does
 * not compress, the text of a shipped schema, the records of an open table, and the two checks of
 * a table. Failures are reported as gtest expectations, so most helpers keep going after a failed
 * open. ExpectFileVerifies is the exception: it returns at once if the tool does not finish.
 */
#include "ImportTestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "storage/tables/MiniTable.h"
#include "targeting/MediaFields.h"
#include "support/TestEnvironment.h"
#include "targeting/MediaFields.h"

QString WriteBytes(const QString& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir + "/" + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
  return path;
}

// A linear congruential generator with a fixed seed gives the same text on every run. Each step
// keeps the top eight bits modulo 62. For example, the first step leaves state 87628868, whose top
// byte is 5, which picks 'f'.
std::string UnpackableText(size_t length) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  uint32_t state = 12345;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    text.push_back(kAlphabet[(state >> 24) % 62]);
  }
  return text;
}

std::string ReadShippedSchema(const char* file) {
  QFile f(SourceDir() + "/tools/data/" + file);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
  return f.readAll().toStdString();
}

std::vector<TMediaRecord> ReadContacts(TMiniTable& table) {
  std::vector<TMediaRecord> records;
  const TMediaFields fields(table);
  for (table.First(); !table.AtEnd(); table.Next()) records.push_back(fields.Read());
  // The loop leaves the cursor at the end, so First() puts it back on the first record as the
  // header promises.
  table.First();
  return records;
}

void ExpectSound(TMiniTable& table) {
  const std::vector<std::string> problems = table.Engine().Verify();
  // The streamed message is evaluated only when the expectation fails, so front() is never read
  // from an empty list.
  EXPECT_TRUE(problems.empty()) << table.TableName() << ": " << problems.front();
}

void ExpectFileVerifies(const QString& definitionPath) {
  QProcess tool;
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral(QC_TABLE_TOOL), {QStringLiteral("verify"), definitionPath});
  // With merged channels, readAll also returns the tool's error output. ASSERT returns from this
  // helper if the tool is not finished within 60 seconds.
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
}
