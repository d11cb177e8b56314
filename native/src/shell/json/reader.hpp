#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell::json {

// Thrown inside a read only; the read_* entry points turn it into an error
// value, so it never leaves this library's templates.
struct ReadFailure {
  std::string message;
};

// A pull reader over one JSON value, used by the record mapping of record.hpp.
// Two implementations exist: over reply text (messages carry a position) and
// over an already parsed value (messages do not). Every call that cannot
// proceed throws ReadFailure with the finished message.
class Reader {
 public:
  enum class Form { object, array };

  virtual ~Reader() = default;

  virtual std::string read_string() = 0;
  virtual double read_f64() = 0;
  virtual bool read_bool() = 0;
  virtual std::uint32_t read_u32() = 0;
  // True (and the null consumed) when the next value is null.
  virtual bool take_null() = 0;

  // Enters an object or array holding a record; any other value is an
  // invalid-type failure naming `expected` ("struct Project").
  virtual Form begin_record(std::string_view expected) = 0;
  // Enters an array holding a list.
  virtual void begin_list() = 0;
  // The next key of the current object, or nothing at its end.
  virtual std::optional<std::string> next_key() = 0;
  // Skips the value of the key just read, whatever it holds.
  virtual void skip_value() = 0;
  // Whether the current array has another element to read.
  virtual bool next_element() = 0;
  virtual void end_object() = 0;
  // Leaves the current array; elements left unread fail the read.
  virtual void end_array() = 0;
  // After the outermost value: only white space may follow.
  virtual void finish() = 0;

  [[noreturn]] virtual void fail(std::string message) = 0;
};

// Reads reply text. Syntax is checked as the value is read; nesting of
// 128 arrays and objects fails before it can exhaust the stack. Messages
// end in " at line L column C". `text` must outlive the reader.
std::unique_ptr<Reader> text_reader(std::string_view text);

// Reads a value that was parsed before (a command argument). Messages carry
// no position. `value` must outlive the reader.
std::unique_ptr<Reader> value_reader(const nlohmann::json& value);

// The message forms shared by both readers and the record mapping.
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace shell::json
