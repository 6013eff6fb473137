// Helpers of the import and removed-addresses tests: files written byte for byte, the records
// of a contacts table, and the two checks of a table (the open engine's own, and qctable
// verify on the closed files).
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "targeting/MediaRecord.h"

class TMiniTable;

// Writes `bytes` to dir/name and returns the path.
QString WriteBytes(const QString& dir, const QString& name, const QByteArray& bytes);
inline QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

// Letters and digits that do not compress: an address whose scrambled form outgrows its field.
std::string UnpackableText(size_t length);

// The text of a schema file of tools/data.
std::string ReadShippedSchema(const char* file);

// Every record of an open table in its order, the current record restored to the first.
std::vector<TMediaRecord> ReadContacts(TMiniTable& table);

// The open table's engine finds no broken invariant.
void ExpectSound(TMiniTable& table);
// `qctable verify` finds the closed table sound (exit 0).
void ExpectFileVerifies(const QString& definitionPath);
