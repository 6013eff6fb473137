// Inputs and helpers shared by the container, codec and cipher tests and the container
// benchmark: deterministic random bytes, English text from the system's licence texts,
// little-endian fields, LHA archive members and running peer programs.
#pragma once

#include "core/LittleEndian.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ContainerTest {

std::string RandomBytes(std::size_t size, std::uint32_t seed);
// English prose (the licence texts under /usr/share/common-licenses), repeated to `size` bytes.
std::string EnglishText(std::size_t size);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Little-endian fields of a payload or an archive header, as byte strings.
inline std::string U16(std::uint32_t v) { return LittleEndian::Bytes(std::uint16_t(v)); }
inline std::string U32(std::uint32_t v) { return LittleEndian::Bytes(v); }

// One member of a level-0 LHA archive (method -lh5-, sizes, a fixed time stamp, attribute 0x20,
// the name and the CRC-16 of the original) followed by its coded bits.
std::string Lh5Level0Member(const std::string& name, const std::string& original,
                            const std::string& coded);

// Runs `argv` in `dir`; returns the exit status (-1 when it could not run). Standard output goes
// to *out when given.
int RunTool(const std::vector<std::string>& argv, const std::string& dir, std::string* out = nullptr);
bool HaveTool(const std::string& name);

}  // namespace ContainerTest
