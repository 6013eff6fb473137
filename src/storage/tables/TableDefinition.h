// The definition file of a table: a header block, one block per field, one per index, each
// 520 bytes. Reading checks every limit so that later code may trust offsets and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TTableFile;

inline constexpr int kDefinitionBlockSize = 520;
inline constexpr int kMaxFields = 76;
inline constexpr int kMaxIndexes = 26;
inline constexpr int kMaxKeyFields = 10;

struct TFieldDescriptor {
  std::string name;  // as stored, blanks included
  char type = 'S';
  int size = 0;      // width in the record
  int offset = 0;    // position of the value in the record
  bool required = false;
  bool hasDefault = false;
  bool hasMinimum = false;
  bool hasMaximum = false;
  std::string defaultText;
  std::string minimumText;
  std::string maximumText;
};

enum TIndexOption : int { ioPrimary = 1, ioDescending = 2, ioCaseInsensitive = 4 };

struct TIndexDescriptor {
  std::string name;
  std::vector<int> keyFields;  // 0-based field numbers in key order
  int options = 0;
  bool Descending() const { return options & ioDescending; }
  bool CaseInsensitive() const { return options & ioCaseInsensitive; }
};

struct TTableDefinition {
  int recordLength = 0;
  bool hasBlobs = false;
  double version = 5.0;
  std::vector<TFieldDescriptor> fields;
  std::vector<TIndexDescriptor> indexes;

  // Format level: version times ten, truncated (5.0 gives 50).
  int Level() const;

  // Reads and checks a definition. Throws EMiniTbDBError with the engine's message (the limits
  // of fields and indexes) or a description of what is wrong.
  static TTableDefinition Read(const TTableFile& file);
  // The bytes of a definition file for this definition.
  std::string Serialize() const;
};

// The width a value of the type occupies in the record; 0 for strings and unknown types.
int FixedWidthOfType(char type);
bool IsBlobType(char type);
