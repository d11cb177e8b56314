/*
 * Tests minisign verification. Signatures made by the test SigningKey must verify only with the
 * matching key and only over exactly the signed bytes. Tampered, foreign or malformed signature
 * files and key files must be refused. Files travel as base64 text, and lines_of and file_of split
 * a decoded file into lines and join them back, so a case can replace a single line.
 */
#include "shell/plugins/minisign.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "release_fixture.hpp"

namespace shell {
namespace {

using testing::as_bytes;
using testing::SigningKey;

const std::string kData = "release archive bytes";

// Lines come back without their newline. file_of adds one after each line, so a file ending in a
// newline round-trips unchanged.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(file);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string file_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string b64(const std::string& s) { return minisign::base64_encode(as_bytes(s)); }

TEST(MinisignTest, AcceptsBothSignatureAlgorithmsOverTheSignedBytesOnly) {
  const SigningKey signer;
  const auto key = minisign::parse_public_key_file_base64(signer.public_key_file_base64());
  ASSERT_TRUE(key.ok()) << key.error();
  // prehashed selects between the two signature algorithms, and both must verify. Appending one
  // byte to the data must break each of them.
  for (const bool prehashed : {true, false}) {
    const auto signature = signer.sign_file_base64(kData, prehashed);
    EXPECT_TRUE(minisign::verify(key.value(), as_bytes(kData), signature).ok()) << prehashed;
    EXPECT_FALSE(minisign::verify(key.value(), as_bytes(kData + "!"), signature).ok()) << prehashed;
  }
}

TEST(MinisignTest, RefusesForgedOrForeignSignatures) {
  const SigningKey signer, stranger;
  const auto key = minisign::parse_public_key_file_base64(signer.public_key_file_base64()).value();
  const auto genuine = lines_of(signer.signature_file(kData, true, "timestamp:1"));
  auto comment_changed = genuine;
  // The trusted comment is covered by the global signature, so changing only this text must fail
  // verification.
  comment_changed[2] = "trusted comment: timestamp:2";
  auto global_of_other = genuine;
  // This global signature is genuine, but it belongs to another file's signature and comment.
  global_of_other[3] = lines_of(signer.signature_file("other", true, "timestamp:1"))[3];
  auto algorithm_switched = genuine;
  auto raw = minisign::base64_decode(genuine[1]).value();
  raw[1] = 'd';  // "ED" -> "Ed": the same signature read as over the plain bytes
  algorithm_switched[1] = b64(raw);
  const std::pair<const char*, std::string> cases[] = {
      {"other key", stranger.sign_file_base64(kData)},
      {"changed trusted comment", b64(file_of(comment_changed))},
      {"global signature of another file", b64(file_of(global_of_other))},
      {"algorithm switched to plain", b64(file_of(algorithm_switched))},
      {"truncated file", b64(file_of({genuine[0], genuine[1]}))},
      {"not base64", "%%%"},
      {"empty", ""},
  };
  for (const auto& [name, signature] : cases)
    EXPECT_FALSE(minisign::verify(key, as_bytes(kData), signature).ok()) << name;
}

TEST(MinisignTest, RefusesPublicKeysThatAreNotMinisignEd25519Keys) {
  // In order: text that is not base64, a file with a single line, and a two-line file whose key
  // line is far too short.
  for (const std::string& bad : {std::string("nonsense"), b64("just one line\n"),
                                 b64("untrusted comment: x\nRWQ=\n")})
    EXPECT_FALSE(minisign::parse_public_key_file_base64(bad).ok()) << bad;
}

}  // namespace
}  // namespace shell
