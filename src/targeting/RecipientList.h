// TRecipient and TRecipientList: e-mail addresses, each carrying the tree index of the media
// record it came from. The recipients a mailing derives from the selection, the relay
// recipient list and the pending recipients list (kept in projects) are of this kind.
#pragma once

#include <QList>
#include <QString>

struct TRecipient {
  QString address;
  int treeIndex = -1;
  bool operator==(const TRecipient&) const = default;
};

using TRecipientList = QList<TRecipient>;
