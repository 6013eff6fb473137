// TLoadProgress: steps a progress bar over a walk of a data file's records (or of the items a
// restore goes through) as loading does: one step after every item of the user's own contacts,
// a hundred steps after every hundredth item of a supplied file.
#pragma once

#include <functional>

#include "targeting/DataFileKind.h"

class TLoadProgress {
public:
  // `advance` may be empty: nothing is stepped then.
  TLoadProgress(TDataFileKind kind, std::function<void(int)> advance);
  void ItemPassed();

private:
  bool m_perItem;
  std::function<void(int)> m_advance;
  int m_passed = 0;
};
