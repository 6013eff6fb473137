// TSettingsStore: the per-user settings store: one product key ("Larkspur/Quillcast 4.3", an INI file in the
// user's config folder) holding named sections of named values, plus a few raw values directly
// under the key. Every access opens the key, reads or writes, and closes it again.
//
// Encodings: integers as decimal text ("30"), booleans as "1"/"0", label floats as 8 raw bytes,
// scrambled texts as raw bytes (any byte value, zero included).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

class TSettingsStore {
public:
  static constexpr const char* Organisation = "Larkspur";
  static constexpr const char* Product = "Quillcast 4.3";

  TSettingsStore();
  ~TSettingsStore();
  TSettingsStore(const TSettingsStore&) = delete;
  TSettingsStore& operator=(const TSettingsStore&) = delete;

  // Opens the product key, creating it when missing; false when it cannot be opened.
  bool Open();
  // Writes pending changes and closes the key.
  void Close();
  bool IsOpen() const { return m_settings != nullptr; }

  QString ReadString(const QString& section, const QString& name, const QString& def) const;
  int ReadInteger(const QString& section, const QString& name, int def) const;
  bool ReadBool(const QString& section, const QString& name, bool def) const;
  QByteArray ReadBytes(const QString& section, const QString& name) const;

  void WriteString(const QString& section, const QString& name, const QString& value);
  void WriteInteger(const QString& section, const QString& name, int value);
  void WriteBool(const QString& section, const QString& name, bool value);
  void WriteBytes(const QString& section, const QString& name, const QByteArray& value);

  // Raw 8-byte doubles directly under the product key; nullopt when missing or malformed.
  std::optional<double> ReadFloat(const QString& name) const;
  void WriteFloat(const QString& name, double value);

  // Where the key lives (the INI file), for the README and for tests.
  static QString FileName();

private:
  QString Key(const QString& section, const QString& name) const;
  std::unique_ptr<QSettings> m_settings;
};
