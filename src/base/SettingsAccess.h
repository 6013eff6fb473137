// TSettingsAccess: the settings store opened for the lifetime of a scope and closed again on
// every way out of it; IsOpen() says whether it could be opened.
#pragma once

#include "base/SettingsStore.h"

class TSettingsAccess {
public:
  explicit TSettingsAccess(TSettingsStore& store) : m_store(store), m_open(store.Open()) {}
  ~TSettingsAccess() {
    if (m_open) m_store.Close();
  }
  bool IsOpen() const { return m_open; }

private:
  TSettingsStore& m_store;
  bool m_open;
};
