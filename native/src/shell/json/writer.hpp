#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::json {

// The shortest decimal text that reads back as the same double, with ".0"
// on whole numbers (2 -> "2.0", 1.5 -> "1.5", 1e21 -> "1e21"). Values
// that are not finite give "NaN", "inf" or "-inf", which are no JSON.
std::string format_f64(double value);

// Builds compact JSON text: no blanks, the standard escapes, every other
// character as it is in UTF-8. Commas between members and elements are
// placed by the writer.
class Writer {
 public:
  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  void string(std::string_view text);
  // Not finite -> null.
  void number(double value);
  void unsigned_integer(std::uint64_t value);
  void boolean(bool value);
  void null();

  const std::string& text() const& { return out_; }
  std::string text() && { return std::move(out_); }

 private:
  void before_value();
  void append_escaped(std::string_view text);

  std::string out_;
  // One entry per open object or array: whether a member was written yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

}  // namespace shell::json
