// Writes the application's icon as a PNG, drawn from the mark at build time:
// zuna-icon-png SIZE FILE.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "lib/tray.hpp"

namespace {

// Closes the file when the pointer leaves scope, so every return from write_png releases it,
// including the early failure returns.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool write_png(const shell::Image& image, const char* path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
  if (!file) return false;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  // A row stride of 0 makes libpng derive each row from the width and the RGBA format, four bytes
  // a pixel, so image.rgba must hold width × height × 4 bytes.
  const bool written = png_image_write_to_stdio(&png, file.get(), 0, image.rgba.data(), 0, nullptr) != 0;
  png_image_free(&png);
  // The flush reports write errors still held in the stdio buffer, which the PNG call alone would
  // not see.
  return written && std::fflush(file.get()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE FILE\n", argv[0]);
    return 2;
  }
  const long size = std::strtol(argv[1], nullptr, 10);
  // strtol yields 0 for text without digits, so "abc" fails the size check; "64px" parses as 64
  // and is accepted.
  if (size <= 0 || size > 1024 || !write_png(timer::wind_mark(static_cast<std::uint32_t>(size)), argv[2])) {
    std::fprintf(stderr, "%s: cannot write a %s-pixel icon to %s\n", argv[0], argv[1], argv[2]);
    return 1;
  }
  return 0;
}
