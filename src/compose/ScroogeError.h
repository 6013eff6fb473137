// EScroogeError: how the RTF-to-HTML converter refuses a conversion (missing RTF header, a
// replace pair that would replace forever). Its own header, so that the converter's text
// routines can throw it without the converter's class.
#pragma once

#include "core/Errors.h"

class EScroogeError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};
