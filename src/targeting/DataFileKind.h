// TDataFileKind: what a data file is to the program, told by its display name without regard
// to letter case. "My Contacts" is the user's own file: editable, its records reached by
// looking up RecordID, the progress of a walk over it stepped after every record. Every other
// data file is supplied with the program: read only, RecordID equal to the record's position,
// the progress stepped by a hundred after every hundredth record. A project keeps the
// selections of "USA Media" and "Canada Media"; any other supplied file is saved like
// "Canada Media" but never restored.
#pragma once

#include <QString>

enum class TDataFileKind { MyContacts, UsaMedia, CanadaMedia, OtherMedia };

TDataFileKind DataFileKind(const QString& displayName);

// The user's own contacts: records are reached by RecordID, not by position.
inline bool ReachedByRecordID(TDataFileKind kind) { return kind == TDataFileKind::MyContacts; }
