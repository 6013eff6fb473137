// Small media data files for tests (any area), made with the schemas the shipped files are made
// from: one record a TFixtureRecord, e-mail addresses scrambled as the shipped files keep them.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class TMiniTable;

struct TFixtureRecord {
  const char* mediaType;
  const char* category;
  const char* mediaName;
  const char* email = "";     // scrambled when written; "!" writes bytes that are no container
  const char* city = "";
  const char* zip = "";
  const char* state = "";
};

// Creates "<folder>/<name>.mti" with the schema of the shipped media files (or, with `contacts`,
// of "My Contacts") and appends `count` records, `fill` setting the fields of record `index`
// (RecordID = position in a supplied data file, given by the table in a contacts table).
void WriteTableRecords(const QString& folder, const QString& name, bool contacts, int count,
                       const std::function<void(TMiniTable& table, int index)>& fill);

// Writes "<folder>/<name>.mti": a supplied data file (RecordID = position) or, with
// `contacts`, a table like "My Contacts" (RecordID given by the table).
void WriteMediaTable(const QString& folder, const QString& name,
                     const std::vector<TFixtureRecord>& records, bool contacts = false);

// Five records in three media types, one with two categories, as several tests use them. Tree:
// 0 Daily Newspaper, 1 Boston Globe, 2 Harbor Herald (no address), 3 Magazine, 4 Travel,
// 5 Roads & Rails, 6 Food, 7 Bites, 8 Radio, 9 Chat AM.
const std::vector<TFixtureRecord>& SampleUsaMedia();
