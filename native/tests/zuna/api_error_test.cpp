/*
 * Pins the display text of each ApiError factory. Fixed messages carry no payload. Messages with a
 * payload append it verbatim after their prefix, keeping leading and trailing whitespace, an empty
 * string and a status of 0.
 */
#include "zuna/api_error.hpp"

#include <gtest/gtest.h>

namespace zuna {
namespace {

struct DisplayCase {
  ApiError error;
  std::string text;
};

TEST(ApiErrorTest, DisplayTextsAreFixedAndCarryTheirPayloadUnchanged) {
  const DisplayCase cases[] = {
      {ApiError::not_logged_in(), "niet ingelogd \u2014 geen token in de keychain"},
      {ApiError::invalid_token(), "ongeldig of verlopen token"},
      {ApiError::invalid_credentials(), "ongeldige inloggegevens"},
      {ApiError::forbidden("  {\"a\":1}\n"), "geweigerd:   {\"a\":1}\n"},
      {ApiError::too_many_attempts(), "te veel pogingen \u2014 even wachten en opnieuw proberen"},
      {ApiError::validation(""), "validatiefout: "},
      {ApiError::network("x"), "netwerkfout: x"},
      {ApiError::unexpected_response(404, "not found"), "onverwachte API-respons (404): not found"},
      {ApiError::unexpected_response(0, ""), "onverwachte API-respons (0): "},
      {ApiError::keychain("locked"), "keychain-fout: locked"},
  };
  // fmt is compared exactly, so any change to a prefix or separator fails here.
  for (const auto& c : cases) EXPECT_EQ(c.error.fmt(), c.text);
}

}  // namespace
}  // namespace zuna
