/*
 * Visits the tree's selected record nodes, listed once at construction, and puts the table on each
 * one's record in turn. The table's record is found by RecordID lookup, or by relative moves from
 * a tracked zero-based position.
 */
#include "targeting/SelectedRecordWalk.h"

#include "storage/tables/MiniTable.h"
#include "targeting/MediaFields.h"
#include "targeting/MediaTree.h"

TSelectedRecordWalk::TSelectedRecordWalk(const TMediaTree& tree, TMiniTable& table,
                                         TDataFileKind kind)
    : m_tree(tree), m_table(table), m_kind(kind), m_nodes(tree.SelectedRecords()) {}

bool TSelectedRecordWalk::Next() {
  while (m_next < m_nodes.size()) {
    const int node = m_nodes[m_next++];
    if (Reach(m_tree.Node(node).data)) {
      m_node = node;
      return true;
    }
  }
  m_node = -1;
  return false;
}

bool TSelectedRecordWalk::Reach(int recordID) {
  if (ReachedByRecordID(m_kind)) return LocateRecordID(m_table, recordID);
  if (m_position < 0) {
    m_table.First();
    m_position = 0;
  }
  // Example: at position 3, RecordID 10 moves by 7. A move cut short at the end leaves the
  // positions unequal, so that record is passed over.
  if (recordID >= m_position) {
    // Forward moves by the difference between successive positions.
    m_position += m_table.MoveBy(recordID - m_position);
    return m_position == recordID && !m_table.AtEnd();
  }
  // Backward targets use an absolute move instead.
  if (!MoveToPosition(m_table, recordID)) return false;
  m_position = recordID;
  return true;
}
