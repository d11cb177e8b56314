/*
 * Tests serve_asset and brotli_decode against two tables. One is a small table built here in the
 * stored form, with each file a separate Brotli stream under a sorted key; the other is the table
 * generated at build time from the fixtures. The parameterised rows fix how a URL maps to a key:
 * query and fragment are dropped, percent escapes are decoded, a missing .html or directory index
 * is tried, and index.html is served when nothing matches or a stream does not decode. Separate
 * tests check how a script-src with 'self' and the hashes is added to the policy, the 500 answer
 * when no fallback exists, and the hashes the generated table stores.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "asset_streams.hpp"

namespace shell {
// The table generated at build time from tests/shell/fixtures/web.
const AssetTable& fixture_assets();
}  // namespace shell

namespace {

using shell::testing::compress;
using shell::testing::sha256_source;

using shell::AssetFile;
using shell::AssetTable;
using shell::SchemeResponse;

std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "<none>";
}

// The configured policy has no script-src, so serve_asset must append one.
constexpr std::string_view policy = "default-src 'self'; connect-src 'self' ipc:; img-src 'self' data:";
constexpr std::string_view script_hash = "'sha256-AAAA'";
// Signature bytes followed by text. Under /icon.svg they are still served as SVG, showing that a
// known extension sets the type; under /logo.bin they are served as PNG.
const std::string png_bytes = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";

// A small table in the stored form: sorted keys, each file its own stream.
class FixtureTable {
 public:
  // Keys are added in sorted order, which the stored form requires.
  FixtureTable() {
    add("/a.html", "<p>a</p>");
    add("/broken.html", "");
    add("/dir/index.html", "<p>dir</p>");
    add("/fonts/Bold-Font.woff2", "wOF2 font bytes");
    add("/icon.svg", png_bytes);  // an SVG whose first bytes look like PNG
    add("/index.html", "<p>index \xFF</p>");
    add("/logo.bin", png_bytes);
    add("/notes.md", "# notes");
    add("/script.js", "let x;");
    add("/style.css", "p{}");
    add("/weird", "no extension");
    // A stream cut short does not decode: it counts as missing.
    streams_[1].resize(streams_[1].size() / 2 + 1);
    streams_[1][0] ^= 0xFF;
    // The pairs are built after the damage above, so the table holds the broken stream.
    for (std::size_t i = 0; i < keys_.size(); ++i) files_.push_back({keys_[i], streams_[i]});
    table.files = files_;
    table.global_script_hashes = hashes_;
  }
  AssetTable table;

 private:
  void add(std::string key, std::string_view content) {
    keys_.push_back(std::move(key));
    streams_.push_back(compress(content));
  }
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<AssetFile> files_;
  // The one global script hash that the policy tests expect to see appended.
  std::array<std::string_view, 1> hashes_{script_hash};
};

struct ServeCase {
  std::string url;
  std::string body;
  std::string type;
  bool has_policy;
};

void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.url; }

class ServeAsset : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, MapsTheUrlToAKeyWithItsFallbacksAndType) {
  // Built once for all rows, since the rows only read the table.
  static const FixtureTable fixture;
  const ServeCase& c = GetParam();
  const SchemeResponse response = shell::serve_asset(fixture.table, policy, c.url);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, c.body);
  EXPECT_EQ(header(response, "Content-Type"), c.type);
  EXPECT_EQ(header(response, "Content-Security-Policy") != "<none>", c.has_policy);
  // Every answer allows any origin.
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
}

const std::string index_body = "<p>index \xEF\xBF\xBD</p>";  // invalid UTF-8 replaced in HTML

// Only HTML answers carry the policy. A URL with another scheme or host, an undecodable escape, or
// a key with a broken stream all fall back to index.html. A trailing slash after a file name still
// finds the file.
INSTANTIATE_TEST_SUITE_P(
    Table, ServeAsset,
    testing::Values(
        ServeCase{"zuna://localhost", index_body, "text/html", true},
        ServeCase{"zuna://localhost/", index_body, "text/html", true},
        ServeCase{"zuna://localhost/index.html", index_body, "text/html", true},
        ServeCase{"zuna://localhost/index.html?platform=macos#top", index_body, "text/html", true},
        ServeCase{"zuna://localhost/settings", index_body, "text/html", true},
        ServeCase{"zuna://localhost/a", "<p>a</p>", "text/html", true},
        ServeCase{"zuna://localhost/dir", "<p>dir</p>", "text/html", true},
        ServeCase{"zuna://localhost/dir/", "<p>dir</p>", "text/html", true},
        ServeCase{"zuna://localhost/broken.html", index_body, "text/html", true},
        ServeCase{"zuna://localhost/fonts/Bold-Font.woff2", "wOF2 font bytes", "font/woff2", false},
        ServeCase{"zuna://localhost/fonts/Bold-Font.woff2/", "wOF2 font bytes", "font/woff2", false},
        ServeCase{"zuna://localhost/fonts/Bold%2DFont.woff2", "wOF2 font bytes", "font/woff2", false},
        ServeCase{"zuna://localhost/icon.svg", png_bytes, "image/svg+xml", false},
        ServeCase{"zuna://localhost/logo.bin", png_bytes, "image/png", false},
        ServeCase{"zuna://localhost/notes.md", "# notes", "text/markdown", false},
        ServeCase{"zuna://localhost/script.js", "let x;", "text/javascript", false},
        ServeCase{"zuna://localhost/style.css", "p{}", "text/css", false},
        ServeCase{"zuna://localhost/weird", "no extension", "text/html", false},
        ServeCase{"https://elsewhere.example/script.js", index_body, "text/html", true},
        ServeCase{"zuna://localhost/%FF", index_body, "text/html", true}));

// The script-src directive is appended after the configured ones with "; ", listing 'self' first
// and then each hash.
TEST(ServeAssetPolicy, AddsScriptSrcWithSelfAndTheHashesToTheConfiguredPolicy) {
  const FixtureTable fixture;
  const auto response = shell::serve_asset(fixture.table, policy, "zuna://localhost/");
  EXPECT_EQ(header(response, "Content-Security-Policy"),
            "default-src 'self'; connect-src 'self' ipc:; img-src 'self' data:; script-src 'self' 'sha256-AAAA'");
}

// An existing script-src keeps its place and its sources: 'self' is added only when absent, the
// hashes go at its end, and the doubled space between directives becomes one.
TEST(ServeAssetPolicy, KeepsAnExistingScriptSrcAndAddsSelfOnlyOnce) {
  const FixtureTable fixture;
  const auto with_self =
      shell::serve_asset(fixture.table, "script-src 'self' blob:;  img-src data:", "zuna://localhost/");
  EXPECT_EQ(header(with_self, "Content-Security-Policy"), "script-src 'self' blob: 'sha256-AAAA'; img-src data:");
  const auto without_self = shell::serve_asset(fixture.table, "script-src blob:", "zuna://localhost/");
  EXPECT_EQ(header(without_self, "Content-Security-Policy"), "script-src 'self' blob: 'sha256-AAAA'");
}

// With no hashes, not even a script-src is added.
TEST(ServeAssetPolicy, WithoutHashesThePolicyStaysAsConfigured) {
  FixtureTable fixture;
  fixture.table.global_script_hashes = {};
  const auto response = shell::serve_asset(fixture.table, policy, "zuna://localhost/");
  EXPECT_EQ(header(response, "Content-Security-Policy"), policy);
}

TEST(ServeAssetMiss, AnswersFiveHundredInPlainTextWhenNoFallbackExists) {
  // A one-file table with no index.html, so neither the key asked for nor the fallback exists.
  const auto stream = compress("x");
  const std::array<AssetFile, 1> files{{{"/only.css", stream}}};
  const AssetTable table{files, {}, {}};
  const auto response = shell::serve_asset(table, policy, "zuna://localhost/missing");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  EXPECT_FALSE(response.body.empty());
}

// A trailing byte, one byte too few, or empty input each give nullopt instead of partial text.
TEST(BrotliDecode, RefusesAnythingButOneCompleteStream) {
  auto stream = compress("hello");
  EXPECT_EQ(shell::brotli_decode(stream), "hello");
  auto trailing = stream;
  trailing.push_back(0);
  EXPECT_EQ(shell::brotli_decode(trailing), std::nullopt);
  stream.pop_back();
  EXPECT_EQ(shell::brotli_decode(stream), std::nullopt);
  EXPECT_EQ(shell::brotli_decode({}), std::nullopt);
}

TEST(GeneratedTable, HoldsEveryFileSortedWithTheLoadedScriptsHashForEveryPage) {
  // libsodium must be initialised before sha256_source hashes with it.
  ASSERT_GE(sodium_init(), 0);
  const AssetTable& table = shell::fixture_assets();
  std::vector<std::string_view> keys;
  for (const AssetFile& f : table.files) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"/assets/app.js", "/docs/index.html", "/index.html"}));

  const std::string script = table.get("/assets/app.js").value();
  EXPECT_EQ(script, "console.log(\"app\");\n");
  const std::string global_hash = sha256_source(script);
  ASSERT_EQ(table.global_script_hashes.size(), 1u);
  EXPECT_EQ(table.global_script_hashes[0], global_hash);
  // A page's hashes are the global ones followed by those of its own inline scripts; the docs page
  // has none of its own.
  EXPECT_EQ(table.script_hashes("/index.html"),
            (std::vector<std::string_view>{global_hash, sha256_source("window.started = true;")}));
  EXPECT_EQ(table.script_hashes("/docs/index.html"), std::vector<std::string_view>{global_hash});
}

}  // namespace
