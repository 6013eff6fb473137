// The program folder: the folder of the executable, always ending in a path separator. Data
// files, the removed-addresses table, the label layouts and the help file are looked up here.
#pragma once

#include <QString>

QString ProgramFolder();
// For tests and tools that lay their own data folder.
void SetProgramFolder(const QString& folder);
