// Little-endian load and store of 16-, 32- and 64-bit integers and of 8-byte doubles, the byte
// order of every number in the table files, the stream container and the .xls writer, whatever
// the byte order of the machine. Callers guarantee that the bytes touched lie inside the buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>

namespace LittleEndian {

// The types kept in little-endian form: integers of 2, 4 or 8 bytes, and doubles (IEEE 754).
template <typename T>
concept Value = (std::is_integral_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8)) ||
                std::is_same_v<T, double>;

namespace Detail {
template <std::size_t Size>
using Bits =
    std::conditional_t<Size == 2, std::uint16_t, std::conditional_t<Size == 4, std::uint32_t, std::uint64_t>>;
}  // namespace Detail

// The value whose lowest byte is p[0].
template <Value T>
constexpr T Load(const std::uint8_t* p) {
  Detail::Bits<sizeof(T)> bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) bits = Detail::Bits<sizeof(T)>((bits << 8) | p[i]);
  return std::bit_cast<T>(bits);
}

// Writes `value` with its lowest byte at p[0].
template <Value T>
constexpr void Store(std::uint8_t* p, T value) {
  auto bits = std::bit_cast<Detail::Bits<sizeof(T)>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = std::uint8_t(bits >> (8 * i));
}

// The same on the bytes of a std::string or any other char buffer.
template <Value T>
inline T Load(const char* p) {
  return Load<T>(reinterpret_cast<const std::uint8_t*>(p));
}
template <Value T>
inline void Store(char* p, T value) {
  Store<T>(reinterpret_cast<std::uint8_t*>(p), value);
}

// Appends the sizeof(T) bytes of `value` to a byte string.
template <Value T>
inline void Append(std::string& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  Store<T>(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// The sizeof(T) bytes of `value` as a byte string.
template <Value T>
inline std::string Bytes(T value) {
  std::string out;
  Append<T>(out, value);
  return out;
}

}  // namespace LittleEndian
