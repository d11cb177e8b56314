// Feeds arbitrary reply text to every record reader of the service client,
// the first byte choosing the reply's shape, and arbitrary Set-Cookie values
// to the XSRF cookie extraction. A reply that reads must write back to text
// that reads to the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json/record.hpp"
#include "shell/text.hpp"
#include "zuna/records.hpp"
#include "zuna/xsrf.hpp"

namespace {

template <typename T>
void read_reply(std::string_view text) {
  const auto read = shell::json::read_text<T>(text);
  if (!read) return;
  const auto again = shell::json::read_text<T>(shell::json::write_text(read.value()));
  if (!again || !(again.value() == read.value())) __builtin_trap();
}

// One Set-Cookie value a line.
void extract_cookie(std::string_view text) {
  std::vector<std::string> values;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    values.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const auto token = zuna::extract_xsrf(values);
  if (token && !shell::is_valid_utf8(*token)) __builtin_trap();
}

using Reader = void (*)(std::string_view);
constexpr Reader kReaders[] = {
    read_reply<zuna::LoginBody>,
    read_reply<zuna::ApiItem<zuna::MintedToken>>,
    read_reply<zuna::ApiItem<zuna::User>>,
    read_reply<zuna::ApiPage<zuna::Project>>,
    read_reply<zuna::ApiPage<zuna::TimeEntry>>,
    read_reply<zuna::ApiItem<zuna::TimeEntry>>,
    extract_cookie,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kReaders[data[0] % std::size(kReaders)]({reinterpret_cast<const char*>(data + 1), size - 1});
  return 0;
}
