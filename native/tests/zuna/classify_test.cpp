/*
 * Tests four things: the status table of classify, how handle treats a missing or non-UTF-8 body,
 * the repair done by to_valid_utf8, and how ApiError::from turns a TransportError into a network
 * error. Each result is compared through outcome, so success and failure become one string.
 */
#include "zuna/classify.hpp"

#include <gtest/gtest.h>

#include "zuna/transport_error.hpp"
#include "shell/text.hpp"

namespace zuna {
namespace {

// The display text of an error, or "ok: " and the body on success.
std::string outcome(const Classified& result) {
  // Classified is tested as a bool. A true result holds the body; a false one holds an ApiError,
  // shown through fmt.
  return result ? "ok: " + result.value() : result.error().fmt();
}

// Rows sit on each side of every boundary. 2xx succeeds with the body. 401 and 403 drop the body
// for a fixed token message, and 422 keeps it as a validation error. 425, 429 and 502 to 504
// become network errors with fixed text, the last three naming their status. Any other status up
// to 65535 is unexpected and carries status and body.
TEST(ClassifyTest, EveryStatusRowGivesItsOutcome) {
  struct Case {
    std::uint16_t status;
    std::string outcome;
  };
  const std::string body = "two words";
  const Case cases[] = {
      {100, "onverwachte API-respons (100): two words"},
      {199, "onverwachte API-respons (199): two words"},
      {200, "ok: two words"},
      {201, "ok: two words"},
      {204, "ok: two words"},
      {299, "ok: two words"},
      {300, "onverwachte API-respons (300): two words"},
      {302, "onverwachte API-respons (302): two words"},
      {400, "onverwachte API-respons (400): two words"},
      {401, "ongeldig of verlopen token"},
      {402, "onverwachte API-respons (402): two words"},
      {403, "ongeldig of verlopen token"},
      {404, "onverwachte API-respons (404): two words"},
      {421, "onverwachte API-respons (421): two words"},
      {422, "validatiefout: two words"},
      {423, "onverwachte API-respons (423): two words"},
      {424, "onverwachte API-respons (424): two words"},
      {425, "netwerkfout: server verwerkt nog een eerdere poging \u2014 opnieuw proberen"},
      {426, "onverwachte API-respons (426): two words"},
      {428, "onverwachte API-respons (428): two words"},
      {429, "netwerkfout: te veel verzoeken \u2014 later opnieuw proberen"},
      {430, "onverwachte API-respons (430): two words"},
      {500, "onverwachte API-respons (500): two words"},
      {501, "onverwachte API-respons (501): two words"},
      {502, "netwerkfout: server tijdelijk niet bereikbaar (502)"},
      {503, "netwerkfout: server tijdelijk niet bereikbaar (503)"},
      {504, "netwerkfout: server tijdelijk niet bereikbaar (504)"},
      {505, "onverwachte API-respons (505): two words"},
      {599, "onverwachte API-respons (599): two words"},
      {65535, "onverwachte API-respons (65535): two words"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(classify(c.status, body)), c.outcome) << c.status;
}

TEST(ClassifyTest, PayloadsAreKeptExactlyAsReceived) {
  EXPECT_EQ(outcome(classify(422, "")), "validatiefout: ");
  EXPECT_EQ(outcome(classify(200, " {\"a\":1}\n")), "ok:  {\"a\":1}\n");
  // Errors compare directly, so an unexpected_response built from 404 and the same body equals the
  // classified one.
  EXPECT_EQ(classify(404, " x ").error(), ApiError::unexpected_response(404, " x "));
}

TEST(ClassifyTest, TooManyRequestsIsANetworkErrorNotTooManyAttempts) {
  // Checked by kind, since the display text alone would not catch a change of kind.
  EXPECT_EQ(classify(429, "").error().kind(), ApiError::Kind::Network);
}

TEST(HandleTest, AnUnreadableBodyCountsAsEmpty) {
  // A body that could not be read is treated as an empty one, whatever the status.
  EXPECT_EQ(outcome(handle(200, std::nullopt)), "ok: ");
  EXPECT_EQ(outcome(handle(204, std::string())), "ok: ");
  EXPECT_EQ(outcome(handle(404, std::nullopt)), "onverwachte API-respons (404): ");
}

TEST(HandleTest, InvalidUtf8InTheBodyBecomesReplacementCharacters) {
  const std::string bad =
      "a\xff"
      "b";
  // The bad byte is replaced before classification, so every outcome that shows the body shows the
  // replacement; 403 shows no body.
  EXPECT_EQ(outcome(handle(200, bad)), "ok: a\uFFFDb");
  EXPECT_EQ(outcome(handle(403, bad)), "ongeldig of verlopen token");
  EXPECT_EQ(outcome(handle(422, bad)), "validatiefout: a\uFFFDb");
  EXPECT_EQ(outcome(handle(500, bad)), "onverwachte API-respons (500): a\uFFFDb");
}

TEST(Utf8Test, EachMaximalInvalidSubpartBecomesOneReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\uFFFD";
  // A two-byte prefix before a complete sequence is one subpart, giving one replacement followed
  // by the intact character. A truncated sequence at the end likewise gives one.
  const Case cases[] = {
      {"", ""},
      {"plain \u00e9\u20ac\U0001F600", "plain \u00e9\u20ac\U0001F600"},
      {"\xff", r},
      {"\xff\xfe", r + r},
      {"\x80\x80", r + r},
      {"\xc0\xaf", r + r},          // overlong lead bytes are never valid
      {"\xe0\x80\xaf", r + r + r},  // overlong three-byte form
      {"\xed\xa0\x80", r + r + r},  // a surrogate
      {"\xf0\x9f\x98", r},          // truncated four-byte sequence
      {"\xf0\x9f\x98"
       "a",
       r + "a"},
      {"\xe2\x82", r},
      {"\xe2\x82\xe2\x82\xac", r + "\u20ac"},
      {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xf5\x80", r + r},
      {"a\xc3", "a" + r},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::to_valid_utf8(c.bytes), c.text) << c.bytes;
}

TEST(TransportErrorTest, CausesAreJoinedByArrowsNearestFirst) {
  struct Case {
    TransportError error;
    std::string text;
  };
  const Case cases[] = {
      {{"builder error", {}}, "netwerkfout: builder error"},
      {{"error sending request for url (https://x.test/api/user)", {"operation timed out"}},
       "netwerkfout: error sending request for url (https://x.test/api/user) \u2192 operation "
       "timed out"},
      {{"error sending request", {"client error (Connect)", "Connection refused"}},
       "netwerkfout: error sending request \u2192 client error (Connect) \u2192 Connection "
       "refused"},
  };
  for (const auto& c : cases) {
    // Every TransportError becomes a Network error. Its text is the message followed by each
    // cause, joined by " → ". An empty cause list leaves only the message after the prefix.
    const ApiError error = ApiError::from(c.error);
    EXPECT_EQ(error.kind(), ApiError::Kind::Network);
    EXPECT_EQ(error.fmt(), c.text);
  }
}

}  // namespace
}  // namespace zuna
