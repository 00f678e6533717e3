#include "core/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace brontel {

namespace {

// The kernel's generator: unpredictable (UUIDs also serve as request
// nonces) and safe to call from any thread.
void fill_random(std::uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t got = getrandom(buffer, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string uuid4() {
  std::uint8_t bytes[16];
  fill_random(bytes, sizeof bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace brontel
