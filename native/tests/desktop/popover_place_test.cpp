// Where the popover shows again: a second start of the application and the
// tray menu's "show" bring it back where a click on the icon placed it,
// whatever the page did to its height meanwhile, signed in or not. The
// application here is the one built for the local Zuna service of this run
// (scripts/with-local-service), so that it can sign in.
// GoogleTest before Xlib, whose macros take some of its names.
#include "desktop_test.hpp"

#include <X11/keysym.h>

#include <cstdlib>
#include <ostream>

#include "keychain/keychain.hpp"
#include "keychain/secret_service_backend.hpp"
#include "support/x_keyboard.hpp"

namespace zuna::rig {
namespace {

// What the user does in the popover after the click has placed it.
enum class Step {
  nothing,
  failed_sign_in,  // the page shows why, and grows
  sign_in,         // the page shows the signed-in screen
};

struct Case {
  const char* name;
  Step step;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Pixels that the popover may lie away from where the click placed it.
constexpr int same_place = 2;

class PopoverPlace : public DesktopTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char* executable = std::getenv("ZUNA_LOCAL_SERVICE_TIMER");
    if (!executable) GTEST_SKIP() << "needs the application built for a local service (scripts/with-local-service)";
    executable_ = executable;
    forget_sign_in();
  }

  // The tests of a run share one keyring: each test here starts signed out
  // and leaves it so.
  void TearDown() override {
    DesktopTest::TearDown();
    if (!executable_.empty()) forget_sign_in();
  }

  void forget_sign_in() {
    for (const auto account : {keychain::kTokenAccount, keychain::kBaseUrlAccount})
      ASSERT_TRUE(keychain::clear(*keyring_, account)) << "the keyring cannot be reached";
  }

  bool signed_in() {
    const auto token = keychain::read(*keyring_, keychain::kTokenAccount);
    return token && token.value().has_value();
  }

  // Signs in through the popover's sign-in screen, as a user types.
  void type_sign_in(const std::string& email, const std::string& password) {
    ::Display* x = desktop_.display();
    testing_support::press_key(x, XK_Tab);  // into the e-mail field
    testing_support::type_text(x, email);
    testing_support::press_key(x, XK_Tab);
    testing_support::type_text(x, password);
    testing_support::press_key(x, XK_Return);
  }

  void take(Step step) {
    const int sign_in_height = popover()->geometry.height;
    switch (step) {
      case Step::nothing:
        return;
      case Step::failed_sign_in:
        type_sign_in("demo@zuna.test", "wrong-password");
        ASSERT_TRUE(wait_until([&] { return popover()->geometry.height > sign_in_height; }))
            << "the refused sign-in showed nothing";
        break;
      case Step::sign_in:
        type_sign_in("demo@zuna.test", "demo-password");
        ASSERT_TRUE(wait_until([&] { return signed_in() && popover()->geometry.height != sign_in_height; }))
            << "the sign-in did not lead to the signed-in screen";
        break;
    }
    ASSERT_TRUE(wait_for_popover_content());
  }

  // On GNOME Shell a key pressed just as the popover has come back is now
  // and then lost between the shell and XWayland, though the popover holds
  // the X focus; a user presses again.
  void hide_with_escape(const std::string& shown_by) {
    const int presses = rig_panel() == "gnome-shell" ? 3 : 1;
    for (int press = 1; press <= presses; ++press) {
      desktop_.press_key("Escape");
      if (wait_until([&] { return !popover_shown(); }, std::chrono::seconds(press < presses ? 2 : 20))) return;
    }
    FAIL() << "Escape did not hide the popover shown by " << shown_by
           << (popover_focused() ? "" : ", which has no focus");
  }

  void expect_shown_at(const Rect& placed, const std::string& after) {
    ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "no focused popover " << after;
    ASSERT_TRUE(wait_for_popover_content());
    const Rect shown = popover()->geometry;
    EXPECT_NEAR(shown.x, placed.x, same_place) << after;
    EXPECT_NEAR(shown.y, placed.y, same_place) << after;
  }

  std::string executable_;
  std::unique_ptr<keychain::Backend> keyring_ = keychain::make_secret_service_backend();
};

TEST_P(PopoverPlace, ASecondStartAndTheTrayMenusShowBringItBackWhereTheClickPlacedIt) {
  start_app_with_icon({}, executable_);
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "a click on the icon did not show the popover";
  wait_for_sign_in_screen();
  const Rect placed = popover()->geometry;
  take(GetParam().step);
  hide_with_escape("a click on the icon");

  Launched second(executable_, {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(wait_until([&] { return second.exit_status().has_value(); })) << "the second start did not end";
  EXPECT_EQ(*second.exit_status(), 0);
  expect_shown_at(placed, "after a second start");
  hide_with_escape("a second start");

  // "show" is the item before "quit", the last one. The page may replace
  // the menu between reading it and the pick; the pick is then made again.
  ASSERT_TRUE(wait_until([&] { return pick_exported_menu_item(app_->pid(), 1); })) << "no pick of show";
  expect_shown_at(placed, "after the tray menu's show");
}

INSTANTIATE_TEST_SUITE_P(Pages, PopoverPlace,
                         ::testing::Values(Case{"SignedOut", Step::nothing},
                                           Case{"SignedOutAfterAFailedSignIn", Step::failed_sign_in},
                                           Case{"SignedIn", Step::sign_in}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zuna::rig
