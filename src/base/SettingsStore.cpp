/*
 * Wraps a QSettings INI file in the user's scope, which is opened and closed explicitly; while the
 * store is closed, reads return their defaults and writes do nothing. Integers and booleans are
 * stored as text. Raw bytes are stored as QByteArray values, and doubles as eight little-endian
 * bytes, so the file reads the same on any machine. Each section and name become the key
 * "section/name".
 */
#include "base/SettingsStore.h"

#include <QFileInfo>
#include <QDir>
#include <QSettings>
#include <QSysInfo>
#include <cstring>

TSettingsStore::TSettingsStore() = default;
TSettingsStore::~TSettingsStore() { Close(); }

bool TSettingsStore::Open() {
  // Opening an already open store succeeds without a new QSettings, so the file is not read again.
  if (m_settings) return true;
  auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                              Organisation, Product);
  // Creating the key means creating its folder; a store that cannot be read is not open.
  QDir().mkpath(QFileInfo(settings->fileName()).absolutePath());
  // A failed status leaves m_settings empty, so the store stays closed.
  if (settings->status() != QSettings::NoError) return false;
  m_settings = std::move(settings);
  return true;
}

void TSettingsStore::Close() {
  if (!m_settings) return;
  // Values are synced to the file before the object is released, so each Close writes what was
  // changed.
  m_settings->sync();
  m_settings.reset();
}

QString TSettingsStore::FileName() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, Organisation, Product).fileName();
}

QString TSettingsStore::Key(const QString& section, const QString& name) const {
  // An empty section gives the bare name, a top-level key; the float functions use this.
  return section.isEmpty() ? name : section + '/' + name;
}

QString TSettingsStore::ReadString(const QString& section, const QString& name,
                                   const QString& def) const {
  if (!m_settings) return def;
  const QVariant value = m_settings->value(Key(section, name));
  if (!value.isValid()) return def;
  // Bytes are read as Latin-1, each byte becoming one character.
  if (value.typeId() == QMetaType::QByteArray) return QString::fromLatin1(value.toByteArray());
  return value.toString();
}

int TSettingsStore::ReadInteger(const QString& section, const QString& name, int def) const {
  const QString text = ReadString(section, name, QString());
  bool ok = false;
  // " 42 " reads as 42, while "abc" or a missing value gives `def`.
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : def;
}

bool TSettingsStore::ReadBool(const QString& section, const QString& name, bool def) const {
  // Any nonzero integer counts as true, so "2" reads true; text that is not a number falls back to
  // the default.
  return ReadInteger(section, name, def ? 1 : 0) != 0;
}

QByteArray TSettingsStore::ReadBytes(const QString& section, const QString& name) const {
  if (!m_settings) return {};
  const QVariant value = m_settings->value(Key(section, name));
  if (!value.isValid()) return {};
  if (value.typeId() == QMetaType::QByteArray) return value.toByteArray();
  return value.toString().toLatin1();
}

void TSettingsStore::WriteString(const QString& section, const QString& name,
                                 const QString& value) {
  if (m_settings) m_settings->setValue(Key(section, name), value);
}

void TSettingsStore::WriteInteger(const QString& section, const QString& name, int value) {
  WriteString(section, name, QString::number(value));
}

void TSettingsStore::WriteBool(const QString& section, const QString& name, bool value) {
  WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TSettingsStore::WriteBytes(const QString& section, const QString& name,
                                const QByteArray& value) {
  if (m_settings) m_settings->setValue(Key(section, name), value);
}

std::optional<double> TSettingsStore::ReadFloat(const QString& name) const {
  const QByteArray bytes = ReadBytes(QString(), name);
  // Anything other than exactly eight bytes, a missing value included, gives nullopt.
  if (bytes.size() != static_cast<qsizetype>(sizeof(double))) return std::nullopt;
  double value = 0;
  unsigned char raw[sizeof(double)];
  std::memcpy(raw, bytes.constData(), sizeof raw);
  // Stored little-endian whatever the machine.
  unsigned char host[sizeof(double)];
  for (size_t i = 0; i < sizeof raw; ++i)
    host[i] = raw[QSysInfo::ByteOrder == QSysInfo::LittleEndian ? i : sizeof raw - 1 - i];
  std::memcpy(&value, host, sizeof value);
  return value;
}

void TSettingsStore::WriteFloat(const QString& name, double value) {
  unsigned char host[sizeof(double)];
  std::memcpy(host, &value, sizeof host);
  QByteArray bytes(sizeof(double), '\0');
  for (size_t i = 0; i < sizeof host; ++i)
    bytes[static_cast<qsizetype>(i)] = static_cast<char>(
        host[QSysInfo::ByteOrder == QSysInfo::LittleEndian ? i : sizeof host - 1 - i]);
  WriteBytes(QString(), name, bytes);
}
