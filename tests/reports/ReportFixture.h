// Media data files with every field a report or label shows, for the report and label tests,
// and the stock label sheets copied beside them.
#pragma once

#include <QString>
#include <string>
#include <vector>

struct TFullRecord {
  std::string mediaType, category, mediaName, firstName, lastName, address1, address2, city, state, zip,
      country, phone, fax;
};

// Writes "<folder>/<name>.mti": a supplied data file (RecordID = position) or, with
// `contacts`, a table like "My Contacts" (RecordID given by the table).
void WriteFullTable(const QString& folder, const QString& name, const std::vector<TFullRecord>& records,
                    bool contacts = false);
// `count` records in groups of 250 per media type, every field filled ("Outlet 17", ...).
std::vector<TFullRecord> ManyRecords(int count);
// Copies "Labels.mt" and its companion files from the build's program folder into `folder`.
void CopyLabelStock(const QString& folder);
