// Feeds arbitrary text to the updater's readers, the first byte choosing
// which: the release manifest, the minisign public key, the minisign
// signature, semantic versions and the install marker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/plugins/semver.hpp"
#include "shell/plugins/updater.hpp"

namespace {

void read_manifest(std::string_view text) {
  const auto update = shell::parse_release_manifest(std::string(text), "1.0.2");
  if (update && !shell::SemVer::parse(update.value().version)) __builtin_trap();
}

void read_public_key(std::string_view text) { (void)shell::minisign::parse_public_key_file_base64(text); }

void read_signature(std::string_view text) {
  static const shell::minisign::PublicKey key{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12}};
  static const std::uint8_t message[] = {'z', 'u', 'n', 'a'};
  if (shell::minisign::verify(key, message, text)) __builtin_trap();  // nobody holds this key's secret
}

void read_base64(std::string_view text) {
  const auto bytes = shell::minisign::base64_decode(text);
  if (!bytes) return;
  const auto& decoded = bytes.value();
  const auto again = shell::minisign::base64_decode(shell::minisign::base64_encode(
      {reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()}));
  if (!again || again.value() != decoded) __builtin_trap();
}

// Two versions, one a line: their order must be an order.
void compare_versions(std::string_view text) {
  const auto newline = text.find('\n');
  const auto a = shell::SemVer::parse(text.substr(0, newline));
  const auto b = shell::SemVer::parse(newline == std::string_view::npos ? text : text.substr(newline + 1));
  if (a && (*a <=> *a) != 0) __builtin_trap();
  if (a && b && (*a <=> *b) != (0 <=> (*b <=> *a))) __builtin_trap();
}

// What a marker records reads back the same once written.
void read_install_record(std::string_view text) {
  constexpr std::string_view identifier = "app.zunaworks.timer";
  const auto record = shell::parse_install_record(text, identifier);
  if (!record) return;
  const auto again = shell::parse_install_record(shell::install_record_text(record.value(), identifier), identifier);
  if (!again || again.value().files != record.value().files || again.value().folders != record.value().folders ||
      again.value().package != record.value().package)
    __builtin_trap();
}

using Reader = void (*)(std::string_view);
constexpr Reader kReaders[] = {read_manifest,  read_public_key,  read_signature,
                               read_base64,    compare_versions, read_install_record};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kReaders[data[0] % std::size(kReaders)]({reinterpret_cast<const char*>(data + 1), size - 1});
  return 0;
}
