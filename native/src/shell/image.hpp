#pragma once

#include <cstdint>
#include <vector>

namespace shell {

// An uncompressed image: rows top to bottom, 8-bit R, G, B, A per pixel,
// straight (not premultiplied) alpha.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace shell
