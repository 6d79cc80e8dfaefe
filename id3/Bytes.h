#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The byte layouts of ID3v2 headers: plain big-endian and syncsafe numbers.
namespace zopra::id3::v2::bytes {

inline std::uint8_t Byte(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

inline std::uint32_t BigEndian(std::string_view s, std::size_t at) {
  return std::uint32_t{Byte(s, at)} << 24 | std::uint32_t{Byte(s, at + 1)} << 16 |
         std::uint32_t{Byte(s, at + 2)} << 8 | Byte(s, at + 3);
}

inline std::string BigEndianBytes(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Seven bits a byte; nullopt when a byte has its top bit set.
inline std::optional<std::uint32_t> Syncsafe(std::string_view s, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (Byte(s, at + i) & 0x80) return std::nullopt;
    value = value << 7 | Byte(s, at + i);
  }
  return value;
}

inline std::string SyncsafeBytes(std::uint32_t value) {
  return {static_cast<char>(value >> 21 & 0x7F), static_cast<char>(value >> 14 & 0x7F),
          static_cast<char>(value >> 7 & 0x7F), static_cast<char>(value & 0x7F)};
}

}  // namespace zopra::id3::v2::bytes
