// Reading a value that was parsed before, such as a command argument. Its
// objects cannot hold a key twice and its syntax is already checked, so only
// the types and the record shapes remain to be checked; messages carry no
// position.

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/json/found.hpp"
#include "shell/json/reader.hpp"

namespace shell::json {
namespace {

// The text of what a value is, for error messages: booleans, numbers and strings carry their
// value, arrays and objects only their kind, and null or any other type falls to found::null.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return found::boolean(value.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return found::unsigned_integer(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return found::signed_integer(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return found::floating(value.get<double>());
    case nlohmann::json::value_t::string: return found::string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return std::string(found::sequence);
    case nlohmann::json::value_t::object: return std::string(found::map);
    default: return std::string(found::null);
  }
}

// Walks a tree that is already parsed. next_ is the value that the next read or begin call checks.
// Each begin_record or begin_list pushes a Frame for its container, which the matching end_object
// or end_array pops, so begin and end calls must pair.
class ValueReader final : public Reader {
 public:
  explicit ValueReader(const nlohmann::json& root) : next_(&root) {}

  std::string read_string() override {
    if (!next_->is_string()) fail_invalid_type("a string");
    return next_->get<std::string>();
  }

  double read_f64() override {
    if (!next_->is_number()) fail_invalid_type("f64");
    return next_->get<double>();
  }

  bool read_bool() override {
    if (!next_->is_boolean()) fail_invalid_type("a boolean");
    return next_->get<bool>();
  }

  std::uint32_t read_u32() override {
    if (!next_->is_number_integer()) fail_invalid_type("u32");
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    // Integers may be stored as unsigned or signed, and each kind gets its own bounds: an unsigned
    // 4294967296 exceeds max, and a signed -1 fails the lower bound.
    const bool in_range = next_->is_number_unsigned() ? next_->get<std::uint64_t>() <= max
                                                      : next_->get<std::int64_t>() >= 0 &&
                                                            next_->get<std::int64_t>() <= max;
    if (!in_range) fail(found::invalid_value(describe(*next_), "u32"));
    return next_->get<std::uint32_t>();
  }

  bool take_null() override { return next_->is_null(); }

  // Either container shape is accepted, and the caller learns which one: members are read by
  // next_key for an object, elements by next_element for an array.
  Form begin_record(std::string_view expected) override {
    if (!next_->is_object() && !next_->is_array()) fail_invalid_type(expected);
    frames_.push_back({next_, next_->begin(), 0});
    return next_->is_object() ? Form::object : Form::array;
  }

  void begin_list() override {
    if (!next_->is_array()) fail_invalid_type("a sequence");
    frames_.push_back({next_, next_->begin(), 0});
  }

  std::optional<std::string> next_key() override {
    Frame& frame = frames_.back();
    // Returns nothing at the end; otherwise next_ is pointed at the member's value before the
    // iterator advances, so the key returned and next_ stay paired.
    if (frame.member == frame.container->end()) return std::nullopt;
    std::string key = frame.member.key();
    next_ = &frame.member.value();
    ++frame.member;
    return key;
  }

  // A parsed value needs no skipping: the next key moves past it.
  void skip_value() override {}

  bool next_element() override {
    Frame& frame = frames_.back();
    // Elements are taken by index from 0; once index reaches the size, every element has been read
    // and the list ends.
    if (frame.index >= frame.container->size()) return false;
    next_ = &(*frame.container)[frame.index++];
    return true;
  }

  void end_object() override { frames_.pop_back(); }

  void end_array() override {
    const Frame& frame = frames_.back();
    // Every element must have been read: for a three-element array read twice, index 2 is below 3
    // and the failure reports length 3.
    if (frame.index < frame.container->size()) {
      fail(invalid_length(frame.container->size(), "fewer elements in array"));
    }
    frames_.pop_back();
  }

  void finish() override {}

  [[noreturn]] void fail(std::string message) override { throw ReadFailure{std::move(message)}; }

 private:
  [[noreturn]] void fail_invalid_type(std::string_view expected) {
    fail(invalid_type(describe(*next_), expected));
  }

  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator member;  // objects
    std::size_t index;                      // arrays
  };

  // The value that the next read applies to.
  const nlohmann::json* next_;
  // Open containers, innermost last; next_key, next_element and the end calls act on the back one,
  // so a begin must come before them.
  std::vector<Frame> frames_;
};

}  // namespace

// Only pointers into `value` are kept, so it must outlive the reader.
std::unique_ptr<Reader> value_reader(const nlohmann::json& value) {
  return std::make_unique<ValueReader>(value);
}

}  // namespace shell::json
