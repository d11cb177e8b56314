#include "shell/plugins/updater.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "release_fixture.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseServer;
using testing::SigningKey;
using testing::tarball;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zuna-updater-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(install_dir());
    std::ofstream(install_dir() / "zuna-timer") << "old build";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path install_dir() const { return root_ / "zuna-timer"; }

  Updater updater(bool allow_http = true) const {
    return Updater({server_.url("/timer/latest.json"), key_.public_key_file_base64(), "1.0.2",
                    "zuna-timer/1.0.2", install_dir(), allow_http});
  }

  // Publishes `archive` as version `version` with `signature`.
  void publish(const std::string& version, const std::string& archive, const std::string& signature) {
    server_.put("/zuna.tar.gz", archive);
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Fixes"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", server_.url("/zuna.tar.gz")}, {"signature", signature}}}}}};
    server_.put("/timer/latest.json", manifest.dump());
  }

  void publish_signed(const std::string& archive) { publish("1.0.3", archive, key_.sign_file_base64(archive)); }

  // Downloads and installs what `check` found.
  Result<Unit, std::string> install() const {
    auto found = updater().check();
    if (!found) return Err{found.error()};
    if (!found.value()) return Err{std::string("no update found")};
    return updater().download_and_install(*found.value(), {});
  }

  void expect_install_untouched() const {
    EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "old build");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
    EXPECT_EQ(entries, 1u) << "a staging folder was left behind";
  }

  fs::path root_;
  SigningKey key_;
  mutable ReleaseServer server_;
  const std::string archive_ = tarball({{"zuna-timer", "new build"}, {"share/readme", "hello"}});
};

TEST_F(UpdaterTest, CorrectlySignedNewerReleaseIsFoundDownloadedAndSwappedIn) {
  publish_signed(archive_);
  const auto found = updater().check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found.value().has_value());
  const Update& update = *found.value();
  EXPECT_EQ(update.current_version, "1.0.2");
  EXPECT_EQ(update.version, "1.0.3");
  EXPECT_EQ(update.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(update.body, "Fixes");
  EXPECT_EQ(update.raw_json.at("version"), "1.0.3");

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  bool finished = false;
  const auto installed = updater().download_and_install(
      update, {[&](auto length) { announced = length; }, [&](auto chunk) { received += chunk; },
               [&] { finished = true; }});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "new build");
  EXPECT_EQ(read_file(install_dir() / "share/readme"), "hello");
  EXPECT_EQ(announced, archive_.size());
  EXPECT_EQ(received, archive_.size());
  EXPECT_TRUE(finished);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1u) << "the former installation was left behind";
}

TEST_F(UpdaterTest, InstallsWhereNothingWasInstalledYet) {
  fs::remove_all(install_dir());
  publish_signed(archive_);
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "new build");
}

TEST_F(UpdaterTest, RefusesTamperedOrUnsafeReleasesAndLeavesTheInstallUntouched) {
  const SigningKey stranger;
  const std::string evil = tarball({{"../escaped", "x"}});
  struct Case {
    const char* name;
    std::string archive;
    std::string signature;
  };
  const Case cases[] = {
      {"tampered archive", tarball({{"zuna-timer", "evil build"}}), key_.sign_file_base64(archive_)},
      {"signature by another key", archive_, stranger.sign_file_base64(archive_)},
      {"tampered trusted comment", archive_,
       [&] {
         auto file = key_.signature_file(archive_, true, "timestamp:1");
         file.replace(file.find("timestamp:1"), 11, "timestamp:2");
         return minisign::base64_encode(testing::as_bytes(file));
       }()},
      {"signature not base64", archive_, "!!"},
      {"path leaving the staging folder", evil, key_.sign_file_base64(evil)},
      {"tar without gzip", tarball({{"zuna-timer", "x"}}, false),
       key_.sign_file_base64(tarball({{"zuna-timer", "x"}}, false))},
      {"empty archive", tarball({}), key_.sign_file_base64(tarball({}))},
      {"not an archive", "garbage", key_.sign_file_base64("garbage")},
  };
  for (const auto& c : cases) {
    publish("1.0.3", c.archive, c.signature);
    EXPECT_FALSE(install().ok()) << c.name;
    expect_install_untouched();
    EXPECT_FALSE(fs::exists(root_ / "escaped")) << c.name;
  }
}

TEST_F(UpdaterTest, SameOrOlderVersionsFindNothing) {
  for (const char* version : {"1.0.2", "1.0.1", "0.9.9", "1.0.2-rc.1", "v1.0.2+build.7"}) {
    publish(version, archive_, key_.sign_file_base64(archive_));
    const auto found = updater().check();
    ASSERT_TRUE(found.ok()) << version << ": " << found.error();
    EXPECT_FALSE(found.value().has_value()) << version;
  }
}

TEST_F(UpdaterTest, MalformedManifestsAreErrors) {
  const char* manifests[] = {
      "not json",
      "[]",
      R"({"notes":"x","url":"http://127.0.0.1/a","signature":"s"})",
      R"({"version":103,"url":"http://127.0.0.1/a","signature":"s"})",
      R"({"version":"one","url":"http://127.0.0.1/a","signature":"s"})",
      R"({"version":"1.0.3","signature":"s"})",
      R"({"version":"1.0.3","url":"http://127.0.0.1/a"})",
      R"({"version":"1.0.3","url":"http://127.0.0.1/a","signature":"s","notes":5})",
      R"({"version":"1.0.3","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})",
  };
  for (const char* manifest : manifests) {
    server_.put("/timer/latest.json", manifest);
    EXPECT_FALSE(updater().check().ok()) << manifest;
  }
  server_.put("/timer/latest.json", "");
  EXPECT_FALSE(updater().check().ok()) << "empty reply";
}

TEST_F(UpdaterTest, UnreachableEndpointIsAnError) {
  Updater missing({server_.url("/nothing.json"), key_.public_key_file_base64(), "1.0.2", "ua",
                   install_dir(), true});
  EXPECT_FALSE(missing.check().ok());
}

TEST_F(UpdaterTest, PlainHttpIsRefusedUnlessTheTestSettingLiftsIt) {
  publish_signed(archive_);
  const auto refused = updater(false).check();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("HTTPS"), std::string::npos);

  // A manifest fetched over HTTPS may still name a plain-HTTP download.
  const auto found = updater(true).check();
  ASSERT_TRUE(found.ok() && found.value());
  EXPECT_FALSE(updater(false).download_and_install(*found.value(), {}).ok());
  expect_install_untouched();
}

}  // namespace
}  // namespace shell
