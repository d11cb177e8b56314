#pragma once

// Declarative JSON records. A record type describes its fields once, in
// declaration order, and is then readable from reply text and from a parsed
// value, and writable as compact text:
//
//   struct Point { std::string id; std::optional<std::string> label; bool hidden = false; };
//   constexpr auto describe(std::type_identity<Point>) {
//     using namespace shell::json;
//     return record<Point>("Point", required("id", &Point::id),
//                          optional("label", &Point::label),
//                          defaulted("hidden", &Point::hidden));
//   }
//
// `describe` is found by argument-dependent lookup, so it lives in the
// record's namespace. A defaulted field keeps the value that the record's
// default member initialiser gives it.
//
// Reading rules: a record is a JSON object (keys in any order, unknown keys
// skipped with any value, a field key given twice refused) or a JSON array
// holding the fields by position (trailing non-required fields may be left
// off, extra elements refused). Types are strict: a text field takes only a
// string, a number field only a number, and so on.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/json/reader.hpp"
#include "shell/json/writer.hpp"
#include "shell/result.hpp"

namespace shell::json {

enum class Presence {
  required,   // must be there with a value of the field's type
  optional,   // missing or null gives nothing
  defaulted,  // missing keeps the default; null is a type error
};

// How an optional field that holds nothing is written.
enum class WhenAbsent { write_null, omit_key };

template <typename R, typename M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
  WhenAbsent when_absent = WhenAbsent::write_null;
};

template <typename R, typename M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::required};
}

template <typename R, typename M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member,
                                              WhenAbsent when_absent = WhenAbsent::write_null) {
  return {key, member, Presence::optional, when_absent};
}

template <typename R, typename M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted};
}

template <typename R, typename... Fs>
struct RecordSpec {
  std::string_view name;
  std::tuple<Fs...> fields;

  static constexpr std::size_t size = sizeof...(Fs);

  // "struct Project": the expected-type text of invalid-type messages.
  std::string expected() const { return "struct " + std::string(name); }
  // "struct Project with 7 elements": the expected text when an array form
  // ends before a required field.
  std::string length_text() const {
    return expected() + " with " + std::to_string(size) + (size == 1 ? " element" : " elements");
  }

  // Calls f(index, field) for every field in declaration order.
  template <typename F>
  void for_each(F&& f) const {
    for_each_impl(f, std::index_sequence_for<Fs...>{});
  }

 private:
  template <typename F, std::size_t... I>
  void for_each_impl(F& f, std::index_sequence<I...>) const {
    (f(I, std::get<I>(fields)), ...);
  }
};

template <typename R, typename... Fs>
constexpr RecordSpec<R, Fs...> record(std::string_view name, Fs... fields) {
  return {name, std::tuple<Fs...>(fields...)};
}

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename T>
concept Described = requires {
  describe(std::type_identity<T>{});
};

// How one C++ type is read and written. Specialised below for texts,
// numbers, booleans, optionals, lists and described records.
template <typename T>
struct Codec;

template <>
struct Codec<std::string> {
  static void read(Reader& r, std::string& out) { out = r.read_string(); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<double> {
  static void read(Reader& r, double& out) { out = r.read_f64(); }
  static void write(Writer& w, double v) { w.number(v); }
};

template <>
struct Codec<bool> {
  static void read(Reader& r, bool& out) { out = r.read_bool(); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::uint32_t> {
  static void read(Reader& r, std::uint32_t& out) { out = r.read_u32(); }
  static void write(Writer& w, std::uint32_t v) { w.unsigned_integer(v); }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void read(Reader& r, std::optional<T>& out) {
    if (r.take_null()) {
      out.reset();
      return;
    }
    Codec<T>::read(r, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static void read(Reader& r, std::vector<T>& out) {
    r.begin_list();
    out.clear();
    while (r.next_element()) {
      Codec<T>::read(r, out.emplace_back());
    }
    r.end_array();
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& item : v) {
      Codec<T>::write(w, item);
    }
    w.end_array();
  }
};

template <Described R>
struct Codec<R> {
  static void read(Reader& r, R& out) {
    const auto spec = describe(std::type_identity<R>{});
    if (r.begin_record(spec.expected()) == Reader::Form::object) {
      read_object(r, spec, out);
    } else {
      read_array(r, spec, out);
    }
  }

  static void write(Writer& w, const R& v) {
    const auto spec = describe(std::type_identity<R>{});
    w.begin_object();
    spec.for_each([&](std::size_t, const auto& field) {
      const auto& value = v.*field.member;
      if constexpr (is_optional_v<std::remove_cvref_t<decltype(value)>>) {
        if (!value && field.when_absent == WhenAbsent::omit_key) return;
      }
      w.key(field.key);
      Codec<std::remove_cvref_t<decltype(value)>>::write(w, value);
    });
    w.end_object();
  }

 private:
  template <typename Spec>
  static void read_field(Reader& r, const Spec& spec, std::size_t index, R& out) {
    spec.for_each([&](std::size_t i, const auto& field) {
      if (i == index) {
        auto& member = out.*field.member;
        Codec<std::remove_cvref_t<decltype(member)>>::read(r, member);
      }
    });
  }

  template <typename Spec>
  static std::size_t index_of(const Spec& spec, std::string_view key) {
    std::size_t found = Spec::size;
    spec.for_each([&](std::size_t i, const auto& field) {
      if (found == Spec::size && field.key == key) found = i;
    });
    return found;
  }

  template <typename Spec>
  static void read_object(Reader& r, const Spec& spec, R& out) {
    std::array<bool, Spec::size> seen{};
    while (std::optional<std::string> key = r.next_key()) {
      const std::size_t index = index_of(spec, *key);
      if (index == Spec::size) {
        r.skip_value();
        continue;
      }
      if (seen[index]) r.fail(duplicate_field(*key));
      seen[index] = true;
      read_field(r, spec, index, out);
    }
    r.end_object();
    spec.for_each([&](std::size_t i, const auto& field) {
      if (!seen[i] && field.presence == Presence::required) r.fail(missing_field(field.key));
    });
  }

  template <typename Spec>
  static void read_array(Reader& r, const Spec& spec, R& out) {
    std::size_t count = 0;
    while (count < Spec::size && r.next_element()) {
      read_field(r, spec, count, out);
      ++count;
    }
    r.end_array();
    spec.for_each([&](std::size_t i, const auto& field) {
      if (i >= count && field.presence == Presence::required) {
        r.fail(invalid_length(count, spec.length_text()));
      }
    });
  }
};

template <typename T>
Result<T, std::string> read_with(Reader& reader) {
  try {
    T value{};
    Codec<T>::read(reader, value);
    reader.finish();
    return value;
  } catch (ReadFailure& failure) {
    return Err{std::move(failure.message)};
  }
}

// Reads reply text holding exactly one value of T. Failure messages end in
// " at line L column C".
template <typename T>
Result<T, std::string> read_text(std::string_view text) {
  return read_with<T>(*text_reader(text));
}

// Reads T from an already parsed value. Failure messages carry no position.
template <typename T>
Result<T, std::string> read_value(const nlohmann::json& value) {
  return read_with<T>(*value_reader(value));
}

template <typename T>
void write(Writer& writer, const T& value) {
  Codec<T>::write(writer, value);
}

// Compact JSON text of a value.
template <typename T>
std::string write_text(const T& value) {
  Writer writer;
  write(writer, value);
  return std::move(writer).text();
}

}  // namespace shell::json
