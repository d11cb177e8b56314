// Reading reply text. nlohmann's lexer does the tokenising (strings with
// their escapes, numbers); this reader drives it one token at a time, checks
// the structure itself, bounds the nesting and words every failure the way
// the page and the service client expect, with the line and column where it
// was found.

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/json/found.hpp"
#include "shell/json/reader.hpp"

namespace shell::json {
namespace {

using Lexer =
    nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::contiguous_bytes_input_adapter>;
using Token = Lexer::token_type;

// The outermost value counts as the first level; the 128th fails.
constexpr std::size_t kMaxDepth = 128;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

bool starts_value(char c) {
  return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || starts_number(c);
}

struct Number {
  // An integer literal beyond 64 bits is kept as a double, but still
  // described, and refused by unsigned fields, as the integer it is.
  enum class Kind { unsigned_integer, signed_integer, floating, big_integer } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view literal = {};

  double as_double() const {
    switch (kind) {
      case Kind::unsigned_integer: return static_cast<double>(u);
      case Kind::signed_integer: return static_cast<double>(i);
      case Kind::floating:
      case Kind::big_integer: return f;
    }
    return f;
  }

  std::string describe() const {
    switch (kind) {
      case Kind::unsigned_integer: return found::unsigned_integer(u);
      case Kind::signed_integer: return found::signed_integer(i);
      case Kind::floating: return found::floating(f);
      case Kind::big_integer: return "integer `" + std::string(literal) + "`";
    }
    return {};
  }
};

// The reader's wording of a failure the lexer found inside a token.
std::string lexer_message(std::string_view lexer_error, bool in_string, bool at_end) {
  const auto starts = [&](std::string_view prefix) { return lexer_error.starts_with(prefix); };
  if (at_end) return in_string ? "EOF while parsing a string" : "EOF while parsing a value";
  if (starts("invalid string: control character")) {
    return "control character (\\u0000-\\u001F) found while parsing a string";
  }
  if (starts("invalid string: forbidden character after backslash") ||
      starts("invalid string: '\\u' must be followed by 4 hex digits")) {
    return "invalid escape";
  }
  if (starts("invalid string: surrogate")) return "lone leading surrogate in hex escape";
  if (starts("invalid string: ill-formed UTF-8 byte")) return "invalid unicode code point";
  if (starts("invalid number")) return "invalid number";
  if (starts("invalid literal")) return "expected ident";
  return "expected value";
}

class TextReader final : public Reader {
 public:
  explicit TextReader(std::string_view text)
      : text_(text),
        lexer_(nlohmann::detail::input_adapter(text.data(), text.data() + text.size())) {}

  std::string read_string() override {
    const char first = begin_value();
    if (first != '"') fail_invalid_type(first, "a string");
    return scan_string();
  }

  double read_f64() override {
    const char first = begin_value();
    if (!starts_number(first)) fail_invalid_type(first, "f64");
    return scan_number().as_double();
  }

  bool read_bool() override {
    const char first = begin_value();
    if (first != 't' && first != 'f') fail_invalid_type(first, "a boolean");
    return scan() == Token::literal_true;
  }

  std::uint32_t read_u32() override {
    const char first = begin_value();
    if (!starts_number(first)) fail_invalid_type(first, "u32");
    const Number number = scan_number();
    switch (number.kind) {
      case Number::Kind::floating: fail_consumed(invalid_type(number.describe(), "u32"));
      case Number::Kind::signed_integer:
      case Number::Kind::big_integer: fail_consumed(found::invalid_value(number.describe(), "u32"));
      case Number::Kind::unsigned_integer:
        if (number.u > std::numeric_limits<std::uint32_t>::max()) {
          fail_consumed(found::invalid_value(number.describe(), "u32"));
        }
    }
    return static_cast<std::uint32_t>(number.u);
  }

  bool take_null() override {
    if (begin_value() != 'n') return false;
    scan();
    return true;
  }

  Form begin_record(std::string_view expected) override {
    const char first = begin_value();
    if (first != '{' && first != '[') fail_invalid_type(first, expected);
    enter();
    return first == '{' ? Form::object : Form::array;
  }

  void begin_list() override {
    const char first = begin_value();
    if (first != '[') fail_invalid_type(first, "a sequence");
    enter();
  }

  void end_object() override { leave(); }
  [[noreturn]] void fail(std::string message) override { fail_consumed(std::move(message)); }

  void skip_value() override {
    switch (begin_value()) {
      case '{':
        enter();
        while (next_key()) skip_value();
        leave();
        return;
      case '[':
        enter();
        while (next_element()) skip_value();
        leave();
        return;
      case '"':
      case 't':
      case 'f':
      case 'n': scan(); return;
      default: scan_number(); return;
    }
  }

  std::optional<std::string> next_key() override {
    std::size_t index = peek();
    if (at_end(index)) fail_peeked("EOF while parsing an object", index);
    if (at(index) == '}') return std::nullopt;
    if (!frame().first) {
      if (at(index) != ',') fail_peeked("expected `,` or `}`", index);
      scan();
      index = peek();
      if (at_end(index)) fail_peeked("EOF while parsing a value", index);
      if (at(index) == '}') fail_peeked("trailing comma", index);
    }
    if (at(index) != '"') fail_peeked("key must be a string", index);
    frame().first = false;
    std::string key = scan_string();
    colon_pending_ = true;
    return key;
  }

  bool next_element() override {
    std::size_t index = peek();
    if (at_end(index)) fail_peeked("EOF while parsing a list", index);
    if (at(index) == ']') return false;
    if (!frame().first) {
      if (at(index) != ',') fail_peeked("expected `,` or `]`", index);
      scan();
      index = peek();
      if (!at_end(index) && at(index) == ']') fail_peeked("trailing comma", index);
    }
    frame().first = false;
    return true;
  }

  // Leaves an array whose reader wanted no more elements; any left fail.
  void end_array() override {
    std::size_t index = peek();
    if (at_end(index)) fail_peeked("EOF while parsing a list", index);
    if (at(index) == ',') {
      scan();
      index = peek();
      if (!at_end(index) && at(index) == ']') fail_peeked("trailing comma", index);
      fail_peeked("trailing characters", index);
    }
    if (at(index) != ']') fail_peeked("trailing characters", index);
    leave();
  }

  void finish() override {
    const std::size_t index = peek();
    if (!at_end(index)) fail_peeked("trailing characters", index);
  }

 private:
  // --- failures -------------------------------------------------------

  // Fails at the end of what has been consumed so far.
  [[noreturn]] void fail_consumed(std::string message) const {
    fail_at(std::move(message), consumed_);
  }

  // Fails at the character at `index` (or at the end of the text).
  [[noreturn]] void fail_peeked(std::string message, std::size_t index) const {
    fail_at(std::move(message), std::min(text_.size(), index + 1));
  }

  // --- looking ahead --------------------------------------------------

  // The index of the next character that is not white space; the white
  // space counts as consumed. text.size() at the end.
  std::size_t peek() {
    while (consumed_ < text_.size() && is_blank(text_[consumed_])) ++consumed_;
    return consumed_;
  }

  bool at_end(std::size_t index) const { return index >= text_.size(); }
  char at(std::size_t index) const { return text_[index]; }

  // --- tokens ---------------------------------------------------------

  Token scan() {
    const std::size_t start = peek();
    const bool in_string = !at_end(start) && at(start) == '"';
    const Token token = lexer_.scan();
    const std::size_t read = lexer_.get_position().chars_read_total;
    if (token == Token::parse_error) {
      consumed_ = std::min(read, text_.size());
      fail_consumed(lexer_message(lexer_.get_error_message(), in_string, read > text_.size()));
    }
    consumed_ = read;
    return token;
  }

  std::string scan_string() {
    scan();
    return std::move(lexer_.get_string());
  }

  Number scan_number() {
    const std::size_t start = peek();
    const Token token = scan();
    // The lexer ends a number before a second digit after a leading zero.
    if (!at_end(consumed_) && starts_number(text_[consumed_]) && text_[consumed_] != '-') {
      fail_peeked("invalid number", consumed_);
    }
    switch (token) {
      case Token::value_unsigned:
        return {.kind = Number::Kind::unsigned_integer, .u = lexer_.get_number_unsigned()};
      case Token::value_integer:
        // "-0" is the floating-point negative zero, not an integer.
        if (lexer_.get_number_integer() == 0) return {.kind = Number::Kind::floating, .f = -0.0};
        return {.kind = Number::Kind::signed_integer, .i = lexer_.get_number_integer()};
      default: {
        const double value = lexer_.get_number_float();
        if (!std::isfinite(value)) fail_consumed("number out of range");
        const std::string_view literal = text_.substr(start, consumed_ - start);
        const bool integer = literal.find_first_of(".eE") == std::string_view::npos;
        return {.kind = integer ? Number::Kind::big_integer : Number::Kind::floating,
                .f = value,
                .literal = literal};
      }
    }
  }

  // --- values ---------------------------------------------------------

  // Consumes the ":" owed after a key, then finds the start of the next
  // value and returns its first character.
  char begin_value() {
    if (colon_pending_) {
      const std::size_t index = peek();
      if (at_end(index)) fail_peeked("EOF while parsing an object", index);
      if (at(index) != ':') fail_peeked("expected `:`", index);
      scan();
      colon_pending_ = false;
    }
    const std::size_t index = peek();
    if (at_end(index)) fail_peeked("EOF while parsing a value", index);
    if (!starts_value(at(index))) fail_peeked("expected value", index);
    return at(index);
  }

  // Reads the value that starts with `first` just far enough to describe it
  // and fails: a scalar is consumed, an array or object is not.
  [[noreturn]] void fail_invalid_type(char first, std::string_view expected) {
    fail_consumed(invalid_type(describe_value(first), expected));
  }

  std::string describe_value(char first) {
    switch (first) {
      case '{': return std::string(found::map);
      case '[': return std::string(found::sequence);
      case '"': return found::string(scan_string());
      case 't':
      case 'f': return found::boolean(scan() == Token::literal_true);
      case 'n': scan(); return std::string(found::null);
      default: return scan_number().describe();
    }
  }

  // Enters an array or object, refusing the level that reaches the limit
  // before its bracket is consumed.
  void enter() {
    const std::size_t index = peek();
    if (frames_.size() + 1 >= kMaxDepth) fail_peeked("recursion limit exceeded", index);
    scan();
    frames_.push_back({.first = true});
  }

  void leave() {
    scan();
    frames_.pop_back();
  }

  struct Frame {
    bool first;  // no member or element read yet
  };
  Frame& frame() { return frames_.back(); }

  [[noreturn]] void fail_at(std::string message, std::size_t offset) const {
    const std::string_view before = text_.substr(0, offset);
    const auto line = 1 + std::ranges::count(before, '\n');
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    throw ReadFailure{std::move(message) + " at line " + std::to_string(line) + " column " +
                      std::to_string(offset - line_start)};
  }

  std::string_view text_;
  Lexer lexer_;
  // Offset just after the last token consumed, or after white space that
  // was looked past.
  std::size_t consumed_ = 0;
  std::vector<Frame> frames_;
  bool colon_pending_ = false;
};

}  // namespace

std::unique_ptr<Reader> text_reader(std::string_view text) {
  return std::make_unique<TextReader>(text);
}

}  // namespace shell::json
