#include "shell/plugins/updater.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "release_fixture.hpp"
#include "shell/plugins/install_layout.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::kIdentifier;
using testing::make_install_folder;
using testing::release_tarball;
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
    make_install_folder(install_dir(), {{"zuna-timer", "old build"}});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path install_dir() const { return root_ / "zuna-timer"; }

  Updater updater(bool allow_http = true) const { return updater_into(install_dir(), allow_http); }
  Updater updater_into(const fs::path& folder, bool allow_http = true) const {
    return Updater({server_.url("/timer/latest.json"), key_.public_key_file_base64(), "1.0.2",
                    "zuna-timer/1.0.2", folder, allow_http, kIdentifier});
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
  Result<Unit, std::string> install() const { return install_into(install_dir()); }
  Result<Unit, std::string> install_into(const fs::path& folder) const {
    auto found = updater_into(folder).check();
    if (!found) return Err{found.error()};
    if (!found.value()) return Err{std::string("no update found")};
    return updater_into(folder).download_and_install(*found.value(), {});
  }

  void expect_install_untouched() const {
    EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "old build");
    EXPECT_TRUE(is_install_folder(install_dir(), kIdentifier));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
    EXPECT_EQ(entries, 1u) << "a staging folder was left behind";
  }

  fs::path root_;
  SigningKey key_;
  mutable ReleaseServer server_;
  const std::string archive_ = release_tarball({{"zuna-timer", "new build"}, {"share/readme", "hello"}});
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
  EXPECT_TRUE(is_install_folder(install_dir(), kIdentifier)) << "the release's marker came with it";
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
  const std::string evil = release_tarball({{"../escaped", "x"}});
  const std::string unmarked = tarball({{"zuna-timer", "new build"}});
  const std::string foreign = tarball({{"zuna-timer", "new build"}, {std::string(install_marker), "org.example.other\n"}});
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
      {"archive without the install marker", unmarked, key_.sign_file_base64(unmarked)},
      {"archive with another application's marker", foreign, key_.sign_file_base64(foreign)},
  };
  for (const auto& c : cases) {
    publish("1.0.3", c.archive, c.signature);
    EXPECT_FALSE(install().ok()) << c.name;
    expect_install_untouched();
    EXPECT_FALSE(fs::exists(root_ / "escaped")) << c.name;
  }
}

// Every file, link and folder under `root` with its content, link target
// and permissions.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto status = entry.symlink_status();
    std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) what += "-> " + fs::read_symlink(entry.path()).string();
    else if (fs::is_regular_file(status)) what += read_file(entry.path());
    else what += "folder";
    found[fs::relative(entry.path(), root).string()] = what;
  }
  return found;
}

TEST_F(UpdaterTest, RefusesFoldersWithoutTheInstallMarkerAndLeavesThemByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"a build folder", {{"zuna-timer", "built here"}, {"CMakeCache.txt", "cache"}, {"build.ninja", "rules"}}},
      {"a shared bin folder", {{"zuna-timer", "launcher"}, {"cmake", "other program"}, {"ninja", "other program"}}},
      {"another application's install folder", {{"zuna-timer", "x"}, {std::string(install_marker), "org.example.other\n"}}},
      {"a marker naming only part of the identifier", {{"zuna-timer", "x"}, {std::string(install_marker), "app.zunaworks\n"}}},
      {"an empty marker", {{"zuna-timer", "x"}, {std::string(install_marker), ""}}},
  };
  publish_signed(archive_);
  for (const auto& c : cases) {
    const fs::path folder = root_ / "bin";
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    for (const auto& [name, content] : c.files) std::ofstream(folder / name, std::ios::binary) << content;
    fs::create_symlink("../zuna-timer/zuna-timer", folder / "link");
    fs::permissions(folder / c.files.front().first, fs::perms::owner_all);
    const auto before = snapshot(root_);

    const auto installed = install_into(folder);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_NE(installed.error().find(install_marker), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_NE(installed.error().find("nothing was changed"), std::string::npos) << c.name;
    EXPECT_EQ(snapshot(root_), before) << c.name;
  }
}

TEST_F(UpdaterTest, WithoutAnInstallFolderNothingIsInstalled) {
  publish_signed(archive_);
  const auto before = snapshot(root_);
  const auto installed = install_into({});
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("does not run from an install folder"), std::string::npos) << installed.error();
  EXPECT_EQ(snapshot(root_), before);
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
                   install_dir(), true, kIdentifier});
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
