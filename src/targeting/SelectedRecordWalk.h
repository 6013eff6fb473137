// TSelectedRecordWalk: the selected records of the media tree in tree order, each reached in
// the loaded table as its data file's kind says: by looking up RecordID in the user's own
// contacts, by forward moves by position in supplied files (where RecordID is the position),
// so a walk over thousands of records never searches. The mailing session, the report of the
// selection and the recipients walk the selection this way.
#pragma once

#include <vector>

#include "targeting/DataFileKind.h"

class TMediaTree;
class TMiniTable;

class TSelectedRecordWalk {
public:
  TSelectedRecordWalk(const TMediaTree& tree, TMiniTable& table, TDataFileKind kind);

  // Puts the table on the next selected record it holds; false when none is left. A selected
  // node whose record the table does not hold is passed over.
  bool Next();
  // The tree node of the record the table is on.
  int Node() const { return m_node; }
  // Selected record nodes in all and passed so far (found or not): a progress total and value.
  int Count() const { return static_cast<int>(m_nodes.size()); }
  int Passed() const { return static_cast<int>(m_next); }

private:
  bool Reach(int recordID);

  const TMediaTree& m_tree;
  TMiniTable& m_table;
  TDataFileKind m_kind;
  std::vector<int> m_nodes;
  size_t m_next = 0;
  int m_node = -1;
  int m_position = -1;  // supplied files: the table's cursor as a zero-based position
};
