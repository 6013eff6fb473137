// Error kinds of the table engine and the table component, and their fixed message texts.
// Every refusal carries its exact text; Post, Delete and Edit re-raise engine errors as
// EDatabaseError with the same text.
#pragma once

#include "core/Errors.h"

#include <string>

// Component-level refusals (state, fields, open failures).
class EDatabaseError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// Table and index errors of the engine.
class EMiniTbDBError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// Record file errors of the engine.
class EMiniTbRecMgrError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// Blob file errors.
class EBlobError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// A primary key that a stored record already has.
class EDuplicateKeyError : public EMiniTbDBError {
public:
  using EMiniTbDBError::EMiniTbDBError;
};

// A definition text (default, minimum, maximum) that does not convert to its field's type.
class EMTBError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// A value given to a field that does not convert to the field's type.
class EConvertError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

namespace TableMessages {
inline const char* const kMtdIo = "I/O error on mtd file";
inline const char* const kCacheInvalid = "Internal error - record cache is invalid";
inline const char* const kIndexCorrupt = "Index structure may be corrupted. Suggest rebuild";
inline const char* const kDuplicateKey = "Key violation due to duplicate record.";
inline const char* const kInternalTableOp = "Internal error in table operations";
inline const char* const kSearchFailed = "Internal error in table - table may be corrupted";
inline const char* const kRangeEmpty = "Current range is empty";
inline const char* const kBlobAccess = "Internal error in blob access";
inline const char* const kTooManyFields = "Number of fields in table exceeds maximum";
inline const char* const kTooManyIndexes = "Number of indexes in table exceeds maximum";
inline const char* const kFieldOutOfRange = "Field number is out of range";
inline const char* const kInvalidFieldNumber = "Invalid field number used.";
inline const char* const kInvalidIndexNumber = "Invalid index number used.";
}  // namespace TableMessages
