// Creating the files of a new, empty table from a schema: the definition file, an empty record
// file, every index as an empty index (three pages, one directory entry) and, for tables with
// blob fields, an empty blob file. A schema can also be read from a small text description.
#pragma once

#include "storage/tables/TableDefinition.h"

#include <string>
#include <vector>

struct TFieldSpec {
  std::string name;
  char type = 'S';
  int size = 0;  // string fields: width including the zero byte; others: their type's width
  bool required = false;
  bool hasDefault = false, hasMinimum = false, hasMaximum = false;
  std::string defaultText, minimumText, maximumText;
};

struct TIndexSpec {
  std::string name;
  std::vector<std::string> fields;
  int options = 0;  // TIndexOption bits
};

struct TTableSchema {
  double version = 5.0;
  std::vector<TFieldSpec> fields;
  std::vector<TIndexSpec> indexes;

  // Lays the fields out (presence bytes first, then the values in field order).
  TTableDefinition MakeDefinition() const;
};

// Text form, one item a line, '#' starts a comment:
//   version 5.0
//   field <name> <type letter> [size] [required] [default=<text>] [min=<text>] [max=<text>]
//   index <name> <field;field;...> [primary] [descending] [case-insensitive]
// Names and texts with blanks are written in double quotes. Throws EQuillcastError naming the
// line of the first mistake.
TTableSchema ParseTableSchema(const std::string& text);

// Writes the files of an empty table; existing files of the same names are replaced.
void CreateTable(const std::string& definitionPath, const TTableSchema& schema);
