// What the host writes and reads for other programs (the tray icon's SVG for
// the panel, JSON for the service and the page) is the same in every locale.
// GTK sets the user's locale as the application starts, and in Dutch, the
// language of its own texts, the C library writes 1.5 as "1,5".
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/tray.hpp"
#include "shell/json/record.hpp"
#include "zuna/records.hpp"

namespace timer {
namespace {

constexpr const char* dutch = "nl_NL.UTF-8";

struct MachineText {
  const char* name;
  std::function<std::string()> write;
};
void PrintTo(const MachineText& c, std::ostream* out) { *out << c.name; }

zuna::TimeEntryInput entry_of(double hours) {
  return zuna::TimeEntryInput{.company_id = "c1", .project_id = "p1", .date = "2024-05-06", .hours = hours};
}

// The locale of the whole process, as GTK sets it, for one scope.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
    set_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ProcessLocale() { std::setlocale(LC_ALL, before_.c_str()); }
  bool set() const { return set_; }

 private:
  std::string before_;
  bool set_ = false;
};

class MachineOutput : public ::testing::TestWithParam<MachineText> {};

TEST_P(MachineOutput, IsTheSameInTheDutchLocaleAsInC) {
  const std::string in_c = GetParam().write();
  ProcessLocale locale(dutch);
  ASSERT_TRUE(locale.set()) << "the locale " << dutch << " is missing (scripts/setup generates it)";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(GetParam().write(), in_c);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, MachineOutput,
    ::testing::Values(
        MachineText{"TrayIconSvg", [] { return tray_image_svg(); }},
        MachineText{"TimeEntryToTheService", [] { return shell::json::write_text(entry_of(1.25)); }},
        MachineText{"TimeEntryFromTheServiceReadAndWrittenAgain",
                    [] {
                      const auto entry = shell::json::read_text<zuna::TimeEntry>(
                          R"({"id":"e1","company_id":"c1","project_id":"p1","date":"2024-05-06","hours":7.75})");
                      return entry ? shell::json::write_text(entry.value()) : entry.error();
                    }},
        MachineText{"ReplyToThePage", [] { return nlohmann::json{{"height", 412.5}, {"hours", 0.1}}.dump(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace timer
