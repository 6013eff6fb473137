// Changes to the user's own contacts table made by the contact commands: the scrambled address
// of the record being edited, the media types the contact dialog offers, and deleting a whole
// group of records by walking the table from its last record backwards. QtCore over TMiniTable.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <string>

class TMediaTree;
class TMiniTable;

// The captions of the tree's media-type nodes, in tree order.
QStringList MediaTypeCaptions(const TMediaTree& tree);

// The address of the table's current record (or of the record being edited); refuses with the
// container's error when the stored bytes do not unscramble.
QString ContactEmail(TMiniTable& table);
// Stores `address` scrambled with the container key into the record being added or edited;
// refuses when its scrambled form does not fit the field.
void SetContactEmail(TMiniTable& table, const QString& address);

// Deletes, from the last record in table order back to the first, every record `matches`
// accepts while the table stands on it; after a deletion the walk goes on from the record the
// table then stands on. Returns how many were deleted. Refusals of the table are passed on; the
// records deleted before one stay deleted.
int DeleteRecordsBackwards(TMiniTable& table, const std::function<bool(TMiniTable&)>& matches);
// Every record of a media type (MediaType equal to `mediaType`, byte for byte).
int DeleteMediaType(TMiniTable& table, const QString& mediaType);
// Every record whose RecordID is one of `recordIDs`.
int DeleteRecordIDs(TMiniTable& table, const std::set<int>& recordIDs);
