/*
 * Maps a display name to its kind by comparing it, case-insensitively, with three fixed names; any
 * other name is OtherMedia.
 */
#include "targeting/DataFileKind.h"

TDataFileKind DataFileKind(const QString& displayName) {
  auto is = [&](const char* name) {
    return displayName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
  };
  if (is("My Contacts")) return TDataFileKind::MyContacts;
  if (is("USA Media")) return TDataFileKind::UsaMedia;
  if (is("Canada Media")) return TDataFileKind::CanadaMedia;
  return TDataFileKind::OtherMedia;
}
