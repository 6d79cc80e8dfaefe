#pragma once
// Numbers in the headers of sound files, and reads at an offset, as the
// adapters' readers of headers and tags take them.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zopra::adapter::bytes {

inline std::uint32_t Little16(const unsigned char* at) { return at[0] | at[1] << 8; }
inline std::uint32_t Little32(const unsigned char* at) {
  return Little16(at) | Little16(at + 2) << 16;
}
inline std::uint32_t Big16(const unsigned char* at) { return at[0] << 8 | at[1]; }
inline std::uint32_t Big32(const unsigned char* at) { return Big16(at) << 16 | Big16(at + 2); }

// Whether the bytes AT begin with WHAT.
inline bool StartsWith(const unsigned char* at, std::string_view what) {
  return std::string_view(reinterpret_cast<const char*>(at), what.size()) == what;
}

// Reads up to SIZE bytes of FD from AT, whatever signals come; gives how
// many it read.
std::size_t ReadAt(int fd, void* buffer, std::size_t size, off_t at);
// Up to SIZE bytes of FD from AT; fewer where the file ends or a read fails.
std::string ReadString(int fd, std::size_t size, off_t at);

}  // namespace zopra::adapter::bytes
