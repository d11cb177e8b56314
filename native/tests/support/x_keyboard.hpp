#pragma once

// Keys typed on an X display through its test extension, as a user's
// keyboard types them, and the clipboard read as another program reads it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace testing_support {

// Presses and releases `key` in the window that has the focus, with
// `modifier` held down when one is given.
inline void press_key(::Display* display, KeySym key, KeySym modifier = NoSymbol) {
  const KeyCode modifier_code = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
  const KeyCode code = XKeysymToKeycode(display, key);
  if (modifier_code) XTestFakeKeyEvent(display, modifier_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (modifier_code) XTestFakeKeyEvent(display, modifier_code, False, CurrentTime);
  XSync(display, False);
}

// Types printable ASCII, whose key symbols are the characters' codes; with
// Shift held where the character is not on its key's first level ("@").
inline void type_text(::Display* display, const std::string& text) {
  for (char c : text) {
    const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
    const bool shifted = XkbKeycodeToKeysym(display, XKeysymToKeycode(display, symbol), 0, 0) != symbol;
    press_key(display, symbol, shifted ? XK_Shift_L : NoSymbol);
  }
}

// The text on the clipboard, asked for by `requestor`, a window of the
// caller's; nothing when the clipboard is empty or its owner does not answer.
inline std::optional<std::string> clipboard_text(::Display* display, ::Window requestor) {
  const Atom property = XInternAtom(display, "ZUNA_TEST_CLIPBOARD", False);
  XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "UTF8_STRING", False),
                    property, requestor, CurrentTime);
  XFlush(display);
  XEvent event;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (event.xselection.property == None) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> text;
  if (XGetWindowProperty(display, requestor, property, 0, 65536, True, AnyPropertyType, &type, &format, &count,
                         &remaining, &data) == Success &&
      data)
    text = std::string(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace testing_support
