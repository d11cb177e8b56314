/*
 * Defines small records and their describe overloads, which list each record's JSON keys and bind
 * each key to a member with a presence rule: required, optional or defaulted. The reader and
 * writer tests use these descriptions. The order of fields in a description is also the position
 * order of the array form and the order keys are written.
 */
#pragma once

// Small records that exercise every field kind of the JSON machinery
// without tying its tests to the service's records.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/json/record.hpp"

namespace jsontest {

struct Inner {
  // Defaulted, so an empty object reads as Inner{0}.
  std::uint32_t count = 0;

  friend bool operator==(const Inner&, const Inner&) = default;
};

struct Sample {
  std::string id;
  double amount = 0;
  std::optional<std::string> note;
  bool flag = false;
  // Nested record, so a Sample can carry either form of Inner inside it.
  std::optional<Inner> inner;
  // Described with WhenAbsent::omit_key, so the writer leaves the key out when empty, where note
  // is written as null.
  std::optional<std::string> tag;

  friend bool operator==(const Sample&, const Sample&) = default;
};

struct Listing {
  std::vector<Sample> items;

  friend bool operator==(const Listing&, const Listing&) = default;
};

// Two required texts, then two defaulted flags, one of which defaults to true.
struct Pair {
  std::string first;
  std::string second;
  bool a = false;
  bool b = true;

  friend bool operator==(const Pair&, const Pair&) = default;
};

constexpr auto describe(std::type_identity<Inner>) {
  using namespace shell::json;
  return record<Inner>("Inner", defaulted("count", &Inner::count));
}

constexpr auto describe(std::type_identity<Sample>) {
  using namespace shell::json;
  // Six fields, so array-form errors name "6 elements", although only the first two are required.
  return record<Sample>("Sample", required("id", &Sample::id), required("amount", &Sample::amount),
                        optional("note", &Sample::note), defaulted("flag", &Sample::flag),
                        optional("inner", &Sample::inner),
                        optional("tag", &Sample::tag, WhenAbsent::omit_key));
}

constexpr auto describe(std::type_identity<Listing>) {
  using namespace shell::json;
  return record<Listing>("Listing", required("items", &Listing::items));
}

constexpr auto describe(std::type_identity<Pair>) {
  using namespace shell::json;
  // Two required then two defaulted fields, so array forms of two to four elements read.
  return record<Pair>("Pair", required("first", &Pair::first), required("second", &Pair::second),
                      defaulted("a", &Pair::a), defaulted("b", &Pair::b));
}

}  // namespace jsontest
