// Refusals of the stream container besides "File is corrupt." (ECorruptFile in core/Errors.h):
// each carries its exact message text.
#pragma once

#include "core/Errors.h"

// A read that wanted more bytes than the stream holds ("Stream read error").
class EStreamReadError : public EQuillcastError {
public:
  EStreamReadError() : EQuillcastError("Stream read error") {}
};

// An entry asked for by a name the container does not hold ("List index out of bounds (-1)").
class EEntryIndexError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// An entry whose text is no decimal number ("'x' is not a valid floating point value").
class EFloatTextError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// An entry whose name (over 65535 bytes) or content (over 2 GiB) cannot be stored ("Entry too
// large: <start of the name>").
class EEntryTooLarge : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};
