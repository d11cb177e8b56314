#pragma once

#include <string>
#include <vector>

namespace shell {

// One entry of a menu. A pick is reported by `id`; `text` is shown exactly as
// given (no character of it is taken as a keyboard-mnemonic marker).
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

inline MenuItem menu_separator() { return MenuItem{.id = "", .text = "", .enabled = false, .separator = true}; }

// A flat menu: no submenus, check marks or accelerators are needed.
struct Menu {
  std::vector<MenuItem> items;

  void append(MenuItem item) { items.push_back(std::move(item)); }
  friend bool operator==(const Menu&, const Menu&) = default;
};

}  // namespace shell
