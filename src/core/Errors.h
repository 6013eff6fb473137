// The error kinds every component refuses with. A refusal carries its exact message text;
// a command that does not catch it lets it reach the application's central error box.
#pragma once

#include <stdexcept>
#include <string>

class EQuillcastError : public std::runtime_error {
public:
  explicit EQuillcastError(const std::string& message) : std::runtime_error(message) {}
};

// A stored body or file whose bytes do not form what they claim to be.
class ECorruptFile : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};

// A file that cannot be opened, created, read or written.
class EFileError : public EQuillcastError {
public:
  using EQuillcastError::EQuillcastError;
};
