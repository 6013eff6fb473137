// TPreferencesStore: the preferences in the settings store: sections "Preferences",
// "Sending Method" and "DKIM", their names and defaults, integers and booleans as text, the remove notice
// with CR LF after every line, the relay connection's security by name ("Security": "None",
// "STARTTLS" or "SSL/TLS"; when it is missing or unknown, the choice that fits the stored port).
// The SMTP password is kept in the desktop's keyring when there is
// one (PasswordKeyring.h); without one it is stored as "Account", scrambled with R73-Kw8dPa as
// raw bytes. A scrambled "Account" that is found is read in preference to the keyring (it was
// written later, by a save without a keyring, or by an earlier version) and moves into the
// keyring at the next save that finds one, which then leaves "Account" empty. The Preferences
// dialog loads and saves through it; code without widgets (delivery) reads the stored
// preferences through it as well.
#pragma once

#include "base/Preferences.h"

class TSettingsStore;

// The password of the user's SMTP server is kept scrambled with this key.
inline constexpr const char* kPasswordKey = "R73-Kw8dPa";

class TPreferencesStore {
public:
  // `mainStore` is the main window's store object, through which Save writes; Load opens a
  // store object of its own.
  explicit TPreferencesStore(TSettingsStore& mainStore);

  // Reads the stored preferences into `preferences`, value by value in the stored order. A
  // missing value takes its default; a blank stored notice keeps the notice `preferences`
  // holds. False, with nothing changed, when the product key cannot be opened. A stored
  // password that does not unscramble refuses with the container's error; the values read
  // before it are already in `preferences`, the later ones are untouched.
  bool Load(TPreferences& preferences) const;
  // The stored preferences over the defaults (the built-in notice included); refuses as Load.
  TPreferences Stored() const;
  // Writes every value, the relay fields and the password also when they are not in use; false
  // when the product key cannot be opened.
  bool Save(const TPreferences& preferences);

private:
  TSettingsStore& m_mainStore;
};
