/*
 * Exercises Updater and install_release end to end: manifests are published on a loopback
 * ReleaseServer, checked, downloaded, verified against a SigningKey and installed into a folder
 * under the temporary directory. UpdaterTest builds a fresh install holding an old build and its
 * marker in SetUp and snapshots the whole test root, so refusing tests can compare against that
 * snapshot. RecordingFileSystem wraps the real FileSystem, logging each call in order and failing
 * chosen calls with EIO; this lets tests check when syncs happen and inject a failure at every
 * single step. Pin and as_user_who_may_not_write_in make moves or writes fail by permissions,
 * ownership or an immutable flag, picking the method by whether the test runs as root.
 */
#include "shell/plugins/updater.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "release_fixture.hpp"
#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/install_release.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::kIdentifier;
using testing::make_install_folder;
using testing::read_file;
using testing::record_of;
using testing::release_entries;
using testing::release_tarball;
using testing::ReleaseServer;
using testing::SigningKey;
using testing::snapshot;
using testing::tar_entries;
using testing::tarball;
using testing::TarEntry;
using testing::file_entry;
using testing::hard_link_entry;
using testing::link_entry;
using testing::special_entry;

// A release of the new build and `extra` entries; its marker lists every
// entry in the release folder among its files, and what `record_extra` adds.
std::string release_with(const std::vector<TarEntry>& extra, const std::string& record_extra = "") {
  // The release folder with a trailing slash. An extra entry whose path starts with it is recorded
  // in the marker with that prefix cut off, so folder + "lib/a.so" is listed as "lib/a.so".
  // Entries outside the folder go into the archive but not into the record.
  const std::string folder = std::string(release_folder) + "/";
  // The new build is always recorded, and the optional second member is left empty; anything else
  // in the marker comes from record_extra.
  InstallRecord record{{"zuna-timer"}, std::nullopt};
  for (const auto& entry : extra)
    if (entry.path.starts_with(folder)) record.files.emplace(entry.path.substr(folder.size()));
  std::vector<TarEntry> entries{testing::folder_entry(folder), testing::file_entry(folder + "zuna-timer", "new build")};
  entries.insert(entries.end(), extra.begin(), extra.end());
  // The marker is the archive's last entry. record_extra is appended to its text unchanged, so a
  // test can add lines the record type would not write, such as a listed file the archive lacks.
  entries.push_back(
      testing::file_entry(folder + std::string(install_marker), install_record_text(record, kIdentifier) + record_extra));
  return tar_entries(entries);
}

// The real file system, with each call of an update written down in order;
// the calls that `fails` picks fail as an I/O error would.
class RecordingFileSystem : public FileSystem {
 public:
  // One logged call: its name, the path it acts on, and for rename and exchange the second path.
  // Defaulted equality lets a test search the log for an exact call.
  struct Call {
    std::string name;
    fs::path path;
    fs::path other = {};
    bool operator==(const Call&) const = default;
  };

  // Each override logs first and runs the real operation only if the call was not picked to fail,
  // so a failed call is still in the log but leaves the disk as it was.
  bool sync(const fs::path& path) override { return record({"sync", path}) && FileSystem::sync(path); }
  bool rename(const fs::path& from, const fs::path& to) override {
    return record({"rename", from, to}) && FileSystem::rename(from, to);
  }
  bool exchange(const fs::path& a, const fs::path& b) override {
    return record({"exchange", a, b}) && FileSystem::exchange(a, b);
  }
  bool make_folder(const fs::path& folder, mode_t mode) override {
    return record({"make_folder", folder}) && FileSystem::make_folder(folder, mode);
  }
  bool remove_folder(const fs::path& folder) override {
    return record({"remove_folder", folder}) && FileSystem::remove_folder(folder);
  }
  bool set_mode(const fs::path& path, mode_t mode) override {
    return record({"set_mode", path}) && FileSystem::set_mode(path, mode);
  }

  std::vector<Call> calls;
  // Sees each call after it has been pushed, so calls.size() inside it is the one-based index of
  // the call being made.
  std::function<bool(const Call&)> fails = [](const Call&) { return false; };

 private:
  bool record(Call call) {
    calls.push_back(std::move(call));
    // Returning false with errno set to EIO lets the updater report the failure as it would a real
    // I/O error.
    if (!fails(calls.back())) return true;
    errno = EIO;
    return false;
  }
};

// True when folder's components are a prefix of path's, compared element by element and not as
// text, so /a/bc is not within /a/b; a folder is within itself.
bool is_within(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// Whether `path` lies in a staging folder of an update.
bool is_staged(const fs::path& path) {
  // Any component may match, so both a staging folder and everything inside it count as staged.
  return std::ranges::any_of(path, [](const fs::path& part) { return part.string().starts_with(".zuna-timer-update-"); });
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own root, named from the process id and the test name, so concurrent runs
    // do not collide; remove_all clears whatever an aborted earlier run left.
    root_ = fs::temp_directory_path() / ("zuna-updater-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    make_install_folder(install_dir(), {{"zuna-timer", "old build"}});
    // This snapshot of the whole root is what expect_install_untouched compares against, so a test
    // that uses it must not change root_ before updating.
    untouched_ = snapshot(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path install_dir() const { return root_ / "zuna-timer"; }

  Updater updater(bool allow_http = true) const { return updater_into(install_dir(), allow_http); }
  Updater updater_into(const fs::path& folder, bool allow_http = true) const {
    // Every updater checks the same manifest path and reports the current version as 1.0.2, so a
    // published 1.0.3 is newer and 1.0.2 or lower is not.
    return Updater({server_.url("/timer/latest.json"), key_.public_key_file_base64(), "1.0.2",
                    "zuna-timer/1.0.2", folder, allow_http, kIdentifier, package_lists()});
  }
  // The file lists of the packages installed, as dpkg keeps them.
  fs::path package_lists() const { return root_ / "dpkg/info"; }

  // Publishes `archive` as version `version` with `signature`.
  void publish(const std::string& version, const std::string& archive, const std::string& signature) {
    server_.put("/zuna.tar.gz", archive);
    // The manifest names the archive under a linux-x86_64 platform entry with its URL on this
    // server and the given signature; the signature is only checked once the archive is
    // downloaded.
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Fixes"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", server_.url("/zuna.tar.gz")}, {"signature", signature}}}}}};
    // The manifest is put after the archive, so by the time a check can see it the archive is
    // already served.
    server_.put("/timer/latest.json", manifest.dump());
  }

  // Signs the archive exactly as published, with the default prehashed signature and trusted
  // comment, always as version 1.0.3.
  void publish_signed(const std::string& archive) { publish("1.0.3", archive, key_.sign_file_base64(archive)); }

  // Downloads and installs what `check` found.
  Result<Unit, std::string> install() const { return install_into(install_dir()); }
  Result<Unit, std::string> install_into(const fs::path& folder) const {
    // Check and install use separate Updater objects; the install gets nothing from the check but
    // the returned Update value.
    auto found = updater_into(folder).check();
    if (!found) return Err{found.error()};
    // A check that succeeds but finds nothing newer becomes an error, so callers see a single
    // failure path.
    if (!found.value()) return Err{std::string("no update found")};
    return updater_into(folder).download_and_install(*found.value(), {});
  }

  void expect_install_untouched() const {
    EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "old build");
    EXPECT_TRUE(is_install_folder(install_dir(), kIdentifier));
    std::size_t entries = 0;
    // Only the install folder may sit in root_; anything beside it fails here with its own message
    // before the full snapshot compare.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
    EXPECT_EQ(entries, 1u) << "a staging folder was left behind";
    EXPECT_EQ(snapshot(root_), untouched_) << "the install or what is beside it changed";
  }

  fs::path root_;
  std::map<std::string, std::string> untouched_;
  SigningKey key_;
  // Mutable so the const helpers can reach it.
  mutable ReleaseServer server_;
  // The default release: the build and a readme in the release folder, with a marker listing both.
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

  // The three callbacks receive, in order, the announced length, each chunk's size and the end of
  // the download; both the length and the sum of chunks must equal the archive's size.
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
  // Only the install folder may remain in root_ after the swap, so the former installation was not
  // left in a sibling folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1u) << "the former installation was left behind";
}

TEST_F(UpdaterTest, InstallsWhereNothingWasInstalledYet) {
  // With no install folder at all the update still goes ahead, unlike a folder that exists without
  // the marker, which is refused.
  fs::remove_all(install_dir());
  publish_signed(archive_);
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "new build");
}

TEST_F(UpdaterTest, RefusesTamperedOrUnsafeReleasesAndLeavesTheInstallUntouched) {
  const SigningKey stranger;
  // release_tarball puts this path under the release folder, so "../escaped" climbs out of that
  // folder.
  const std::string evil = release_tarball({{"../escaped", "x"}});
  // The right layout, but without any marker file.
  const std::string unmarked = tarball({{"zuna-timer/zuna-timer", "new build"}});
  // A marker is present, but its text names another identifier.
  const std::string foreign =
      tarball({{"zuna-timer/zuna-timer", "new build"}, {"zuna-timer/" + std::string(install_marker), "org.example.other\n"}});
  struct Case {
    const char* name;
    std::string archive;
    std::string signature;
  };
  // Each case pairs an archive with a signature that does not fit it or with an archive that is
  // unfit in itself. The first publishes one archive with archive_'s signature, so only the
  // signature check can catch it.
  const Case cases[] = {
      {"tampered archive", tarball({{"zuna-timer", "evil build"}}), key_.sign_file_base64(archive_)},
      {"signature by another key", archive_, stranger.sign_file_base64(archive_)},
      {"tampered trusted comment", archive_,
       [&] {
         // The global signature covers the file signature plus the trusted comment, so replacing
         // 11 characters with 11 others after signing must fail verification although the file
         // signature still fits the archive.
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
  // Releases signed by the right key that would still write outside the
  // install folder, or put there what its marker does not record.
  const std::pair<const char*, std::string> unsafe[] = {
      {"a file beside the release folder", release_with({file_entry("beside.txt", "x")})},
      {"a second folder", release_with({file_entry("other/escaped", "x")})},
      {"a path climbing out of the folder", release_with({file_entry("zuna-timer/../escaped", "x")})},
      {"an absolute path", release_with({file_entry((root_ / "escaped").string(), "x")})},
      {"a link leading out of the folder", release_with({link_entry("zuna-timer/out", "../escaped")})},
      {"a link deeper down leading out", release_with({link_entry("zuna-timer/a/out", "../../../escaped")})},
      {"an absolute link", release_with({link_entry("zuna-timer/out", root_.string())})},
      {"a chain of links leading out",
       release_with({link_entry("zuna-timer/sub/up", ".."), link_entry("zuna-timer/d", "sub/up"),
                     link_entry("zuna-timer/b", "d/..")})},
      {"a link leading out through links that come after it",
       release_with({link_entry("zuna-timer/b", "d/.."), link_entry("zuna-timer/d", "sub/up"),
                     link_entry("zuna-timer/sub/up", "..")})},
      {"links that loop", release_with({link_entry("zuna-timer/a", "b"), link_entry("zuna-timer/b", "a")})},
      {"a hard link to a file outside", release_with({hard_link_entry("zuna-timer/hard", "zuna-timer/../escaped")})},
      {"a hard link to an absolute path", release_with({hard_link_entry("zuna-timer/hard", "/etc/hostname")})},
      {"a hard link at all", release_with({hard_link_entry("zuna-timer/hard", "zuna-timer/zuna-timer")})},
      {"a file written through a link", release_with({link_entry("zuna-timer/here", "."), file_entry("zuna-timer/here/escaped", "x")})},
      {"a named pipe", release_with({special_entry("zuna-timer/pipe", AE_IFIFO)})},
      {"a file in place of the release folder", tarball({{"zuna-timer", "new build"}})},
      {"a file its marker does not list",
       tar_entries({file_entry("zuna-timer/zuna-timer", "new build"), file_entry("zuna-timer/unlisted", "x"),
                    file_entry("zuna-timer/" + std::string(install_marker), record_of({{"zuna-timer", ""}}))})},
      {"a listed file it lacks", release_with({}, "file lacking\n")},
      {"a package's files", release_with({}, "package zuna-timer\n")},
  };
  // The unsafe releases are all signed by the right key, so only the archive's contents can make
  // them fail.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const auto& [name, archive] : unsafe) all.push_back({name, archive, key_.sign_file_base64(archive)});
  for (const auto& c : all) {
    publish("1.0.3", c.archive, c.signature);
    const auto installed = install();
    ASSERT_FALSE(installed.ok()) << c.name;
    // Every refusal must say that nothing was changed, and the tree must still match the SetUp
    // snapshot; any residue one case left would also fail every later case.
    EXPECT_NE(installed.error().find("nothing was changed"), std::string::npos) << c.name << ": " << installed.error();
    expect_install_untouched();
    // "escaped" is the name the escaping entries aim at, directly in the test root.
    EXPECT_FALSE(fs::exists(root_ / "escaped")) << c.name;
  }
}

// Links that lead through other links of the release and stay inside it
// are installed as they are.
TEST_F(UpdaterTest, LinksThatStayInsideTheReleaseAreInstalled) {
  // Traced from the install folder: sub/up is .., so d is the folder itself; e is the build; f
  // goes through d, sub/up, lib and . to lib/libz.so.1, then libz.so.1.2, then ../zuna-timer back
  // to the build, which is why f reads "new build".
  const std::vector<std::pair<std::string, std::string>> links = {
      {"sub/up", ".."}, {"d", "sub/up"}, {"e", "d/zuna-timer"}, {"f", "d/sub/up/lib/./libz.so.1"},
      {"lib/libz.so.1", "libz.so.1.2"}, {"lib/libz.so.1.2", "../zuna-timer"}};
  std::vector<TarEntry> entries;
  for (const auto& [link, target] : links) entries.push_back(link_entry("zuna-timer/" + link, target));
  // Called directly with the archive, skipping the manifest, download and signature check.
  const auto installed = install_release(release_with(entries), install_dir(), kIdentifier);
  ASSERT_TRUE(installed.ok()) << installed.error();
  for (const auto& [link, target] : links) EXPECT_EQ(fs::read_symlink(install_dir() / link), target) << link;
  EXPECT_EQ(read_file(install_dir() / "f"), "new build");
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
    // Written as given, so a case can supply its own marker text.
    for (const auto& [name, content] : c.files) std::ofstream(folder / name, std::ios::binary) << content;
    // The link and the restricted mode of the first file let the snapshot catch a change of link
    // target or permissions as well as of content.
    fs::create_symlink("../zuna-timer/zuna-timer", folder / "link");
    fs::permissions(folder / c.files.front().first, fs::perms::owner_all);
    const auto before = snapshot(root_);

    const auto installed = install_into(folder);
    ASSERT_FALSE(installed.ok()) << c.name;
    // The error must name the marker file, whatever the reason it was missing or wrong.
    EXPECT_NE(installed.error().find(install_marker), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_NE(installed.error().find("nothing was changed"), std::string::npos) << c.name;
    EXPECT_EQ(snapshot(root_), before) << c.name;
  }
}

TEST_F(UpdaterTest, WithoutAnInstallFolderNothingIsInstalled) {
  publish_signed(archive_);
  const auto before = snapshot(root_);
  // With an empty folder path the install is refused with a message saying so, and nothing under
  // root_ changes.
  const auto installed = install_into({});
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("does not run from an install folder"), std::string::npos) << installed.error();
  EXPECT_EQ(snapshot(root_), before);
}

TEST_F(UpdaterTest, AnUpdateReplacesOnlyTheInstalledFilesAndKeepsTheUsersByteForByte) {
  fs::remove_all(install_dir());
  make_install_folder(install_dir(), {{"zuna-timer", "old build"},
                                      {"lib/dropped.so", "old library"},
                                      {"share/doc/readme", "old readme"},
                                      {"share/dropped/notes", "old notes"}});
  // User files go beside the install, inside it, and in share/doc, which the install also uses, so
  // every place the update touches holds files it must keep.
  testing::make_user_files(root_);
  testing::make_user_files(install_dir());
  testing::make_user_files(install_dir() / "share/doc");
  // What the install and the release put there, and the folders that hold
  // nothing else; everything else under root_ is the user's.
  const std::set<std::string> ours = {"zuna-timer/zuna-timer",     "zuna-timer/.zuna-timer-install",
                                      "zuna-timer/lib",            "zuna-timer/lib/dropped.so",
                                      "zuna-timer/share/doc/readme", "zuna-timer/share/dropped",
                                      "zuna-timer/share/dropped/notes", "zuna-timer/bin",
                                      "zuna-timer/bin/tool"};
  // The snapshot minus the paths listed as ours, so comparing before and after checks only what
  // belongs to the user, whatever the update did to its own files.
  const auto users = [&] {
    auto all = snapshot(root_);
    for (const auto& path : ours) all.erase(path);
    return all;
  };
  const auto before = users();
  const std::vector<std::pair<std::string, std::string>> release = {
      {"zuna-timer", "new build"}, {"share/doc/readme", "new readme"}, {"bin/tool", "new tool"}};
  publish_signed(release_tarball(release));

  const auto installed = install();
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(users(), before) << "a file or folder of the user's changed, or something was left behind";
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "new build");
  EXPECT_EQ(read_file(install_dir() / "share/doc/readme"), "new readme");
  EXPECT_EQ(read_file(install_dir() / "bin/tool"), "new tool");
  // lib held nothing but the dropped library and was made by the install, so it goes; share/doc
  // stays because the user's files are in it.
  EXPECT_FALSE(fs::exists(install_dir() / "lib")) << "the dropped file's folder held nothing else";
  EXPECT_FALSE(fs::exists(install_dir() / "share/dropped"));
  // make_install_folder recorded lib, share, share/doc and share/dropped as made; lib and
  // share/dropped are gone, and bin, made by this update, is added.
  InstallRecord record{{"zuna-timer", "share/doc/readme", "bin/tool"}, std::nullopt, {"bin", "share", "share/doc"}};
  EXPECT_EQ(read_file(install_dir() / install_marker), install_record_text(record, kIdentifier))
      << "the release's files and the folders of the install's that are left";
}

// Only folders that the install made go when a later release empties them:
// a user's folder stays, even one that a release once filled.
TEST_F(UpdaterTest, OnlyFoldersThatTheInstallMadeGoWhenALaterReleaseEmptiesThem) {
  // These folders exist before the first install, so the install does not record them as made even
  // though its release puts files in them.
  fs::create_directories(install_dir() / "share");
  fs::create_directories(install_dir() / "lib/empty");
  const auto first = install_release(
      release_tarball({{"zuna-timer", "new build"}, {"share/readme", "readme"}, {"lib/plugins/a.so", "plugin"},
                       {"lib/empty/b.so", "plugin"}}),
      install_dir(), kIdentifier);
  ASSERT_TRUE(first.ok()) << first.error();
  // The second release holds only the build, emptying share, lib/empty and lib/plugins;
  // lib/plugins is the only one the first install made.
  const auto second = install_release(release_tarball({{"zuna-timer", "newer build"}}), install_dir(), kIdentifier);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(fs::is_directory(install_dir() / "share")) << "the user's folder went";
  EXPECT_TRUE(fs::is_directory(install_dir() / "lib/empty")) << "the user's folder went";
  EXPECT_FALSE(fs::exists(install_dir() / "lib/plugins")) << "the install's folder stayed";
  // Only the build and no folders are left recorded, the same text record_of gives.
  EXPECT_EQ(read_file(install_dir() / install_marker), record_of({{"zuna-timer", ""}}));
}

// Install folders in which the updater cannot tell its files from others':
// it changes nothing, in the folder or outside it.
TEST_F(UpdaterTest, RefusesWhereItCannotTellItsFilesFromOthersAndChangesNothing) {
  const fs::path elsewhere = root_ / "elsewhere";
  // Appends a raw line to the marker, bypassing install_record_text, to produce records the
  // updater must reject.
  const auto append_to_marker = [&](const std::string& line) {
    std::ofstream(install_dir() / install_marker, std::ios::app) << line << "\n";
  };
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a file of the user's where the release puts one",
       [&] {
         fs::create_directories(install_dir() / "share");
         std::ofstream(install_dir() / "share/readme") << "the user's readme";
       }},
      {"a folder where the install put a file",
       [&] {
         // The build file becomes a folder of user files, so replacing it would take the user's
         // files with it.
         fs::remove(install_dir() / "zuna-timer");
         testing::make_user_files(install_dir() / "zuna-timer");
       }},
      {"a link on the way to a file of the release",
       [&] { fs::create_directory_symlink(elsewhere, install_dir() / "share"); }},
      {"a link on the way to a file of the install",
       [&] {
         // The marker now lists lib/dropped.so, but lib is a link to elsewhere, so removing the
         // listed file would remove a file outside the install.
         std::ofstream(elsewhere / "dropped.so") << "the user's file, not the install's";
         fs::create_directory_symlink(elsewhere, install_dir() / "lib");
         append_to_marker("file lib/dropped.so");
       }},
      {"a marker line it does not understand", [&] { append_to_marker("dropped.so"); }},
      {"a marker with an empty line", [&] { append_to_marker(""); }},
      {"a marker listing a path outside the folder", [&] { append_to_marker("file ../elsewhere/document.txt"); }},
      {"a marker listing an absolute path", [&] { append_to_marker("file " + (elsewhere / "document.txt").string()); }},
      {"a marker listing a path with a dot", [&] { append_to_marker("file ./zuna-timer"); }},
      {"a marker listing a path with a doubled slash", [&] { append_to_marker("file share//readme"); }},
      {"a marker listing itself", [&] { append_to_marker("file " + std::string(install_marker)); }},
      {"a marker naming two packages", [&] { append_to_marker("package a\npackage b"); }},
  };
  // One release for all cases; its share/readme collides with the cases that put something of the
  // user's at share or share/readme.
  publish_signed(release_tarball({{"zuna-timer", "new build"}, {"share/readme", "new readme"}}));
  for (const auto& c : cases) {
    // Each case starts from a fresh root, so no case's changes carry over into the next.
    fs::remove_all(root_);
    make_install_folder(install_dir(), {{"zuna-timer", "old build"}});
    testing::make_user_files(root_);
    testing::make_user_files(elsewhere);
    c.make();
    const auto before = snapshot(root_);

    const auto installed = install();
    ASSERT_FALSE(installed.ok()) << c.name;
    // ends_with and not find: the refusal must end with exactly this suffix.
    EXPECT_TRUE(installed.error().ends_with("; nothing was changed")) << c.name << ": " << installed.error();
    EXPECT_EQ(snapshot(root_), before) << c.name;
  }
}

// A package manager's install is left to the package manager whoever runs
// the updater, however the package was made: named by its marker, as
// CPack's package is, or only in dpkg's file lists, as a package whose files
// `cmake --install` put in a staging root is. It does not even download the
// release.
TEST_F(UpdaterTest, PackageInstallsAreRefusedBeforeTheDownload) {
  // Writes a list file named after the package, one path per line.
  const auto list = [&](const std::string& package, const std::vector<fs::path>& paths) {
    fs::create_directories(package_lists());
    std::ofstream out(package_lists() / (package + ".list"));
    for (const auto& path : paths) out << path.string() << "\n";
  };
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a package whose marker names it",
       [&] { std::ofstream(install_dir() / install_marker, std::ios::app) << "package zuna-timer\n"; }},
      {"a package whose list names the folder",
       [&] {
         // The folder is listed among unrelated system paths.
         list("zuna-timer", {"/.", "/usr", install_dir(), install_dir() / "zuna-timer", install_dir() / install_marker});
       }},
      {"a package whose list names one file in it", [&] { list("zuna-timer:amd64", {install_dir() / "zuna-timer"}); }},
      {"a package whose list names the folder by another way to it",
       [&] {
         // root_/link leads back to root_, so the listed path reaches the build by another way and
         // only resolving it finds the install.
         fs::create_directory_symlink(root_, root_ / "link");
         list("zuna-timer", {root_ / "link/zuna-timer"});
       }},
  };
  publish_signed(archive_);
  for (const auto& c : cases) {
    fs::remove_all(root_);
    make_install_folder(install_dir(), {{"zuna-timer", "old build"}});
    // Lists of other packages, with paths beside the folder.
    list("libc6:amd64", {"/usr/lib/x86_64-linux-gnu/libc.so.6", root_, install_dir().string() + "-other"});
    c.make();
    const auto before = snapshot(root_);
    const auto installed = install();
    ASSERT_FALSE(installed.ok()) << c.name;
    // The message must begin with the shared refusal text followed by the package's name.
    EXPECT_TRUE(installed.error().starts_with(std::string(package_install_refusal) + " (the package zuna-timer"))
        << c.name << ": " << installed.error();
    EXPECT_TRUE(installed.error().ends_with(nothing_changed)) << installed.error();
    // No request for the archive shows the refusal came from the check, before any download.
    EXPECT_EQ(server_.requests("/zuna.tar.gz"), 0) << c.name << ": the release was downloaded";
    EXPECT_EQ(snapshot(root_), before) << c.name;
  }
}

// What `update` says when a user runs it who may not write in `folder` of
// `install`: as root, in a child process that has become "nobody", to whom
// the rest of the install is given; as anyone else, with `folder` read-only
// meanwhile.
std::string as_user_who_may_not_write_in(const fs::path& install, const fs::path& folder,
                                         const std::function<std::string()>& update) {
  // Without root, making the folder read and execute only for its owner stops entries being
  // created or renamed in it. Root ignores these bits, so it needs another user.
  if (::geteuid() != 0) {
    const auto permissions = fs::status(folder).permissions();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto said = update();
    // The old mode comes back before returning, so TearDown can remove the folder.
    fs::permissions(folder, permissions);
    return said;
  }
  constexpr uid_t kNobody = 65534;
  // Everything in the install outside folder is given to nobody, so the child may write everywhere
  // but in folder, which stays root's; when folder is the install itself nothing is given away.
  if (folder != install) {
    EXPECT_EQ(::lchown(install.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(install)) {
      if (!is_within(entry.path(), folder)) {
        EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
      }
    }
  }
  int pipe[2];
  // O_CLOEXEC keeps the pipe out of any program the child executes.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    // Supplementary groups are dropped and the gid set while still root, before setuid, since
    // after it the process could no longer change them.
    const std::string said = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
                                 ? update()
                                 : "cannot become nobody";
    (void)!::write(pipe[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char buffer[4096];
  // The parent closed its write end above, so read returns 0 once the child exits and this loop
  // ends.
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  ::waitpid(child, nullptr, 0);
  // When the child could not become nobody, its message is returned instead, and the caller's
  // comparison fails.
  return said;
}

// An install folder that this user may not write in, or a folder of its
// files, as in a package's folder under /usr that `cmake --install` made,
// is refused before the download: the update would fail there after it.
TEST_F(UpdaterTest, FoldersThisUserMayNotWriteInAreRefusedBeforeTheDownload) {
  fs::remove_all(install_dir());
  make_install_folder(install_dir(), {{"zuna-timer", "old build"}, {"lib/old.so", "old library"}});
  publish_signed(archive_);
  // Two cases: the install folder itself, and its lib folder, which holds an installed file.
  for (const auto& folder : {install_dir(), install_dir() / "lib"}) {
    const auto before = snapshot(root_);
    const auto said = as_user_who_may_not_write_in(install_dir(), folder, [&] {
      const auto installed = install();
      return installed.ok() ? std::string("installed") : installed.error();
    });
    // The whole error must match, naming the folder and the system's reason.
    EXPECT_EQ(said, "this user may not write in " + folder.string() + " (Permission denied)" + std::string(nothing_changed));
    // No request for the archive shows the refusal came before the download.
    EXPECT_EQ(server_.requests("/zuna.tar.gz"), 0) << folder << ": the release was downloaded";
    EXPECT_EQ(snapshot(root_), before) << folder;
  }
}

// Makes moving `file` fail for whoever runs the test, until it ends: root
// may move anything but an immutable file, others nothing out of a
// read-only folder. The file is held open, so that it is set free even
// where an update moved it.
class Pin {
 public:
  // Without root, the parent folder is made read and execute only, which stops renames out of it.
  // As root, the file gets the immutable flag through an open descriptor. Returns null when the
  // flag cannot be set.
  static std::unique_ptr<Pin> on(const fs::path& file) {
    if (::geteuid() != 0) {
      const fs::path folder = file.parent_path();
      const auto permissions = fs::status(folder).permissions();
      fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
      return std::make_unique<Pin>([folder, permissions] { fs::permissions(folder, permissions); });
    }
    // The descriptor stays open for the Pin's lifetime, so the flag can be cleared even after an
    // update moved the file to another path.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !set_immutable(fd, true)) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::make_unique<Pin>([fd] {
      set_immutable(fd, false);
      ::close(fd);
    });
  }
  explicit Pin(std::function<void()> undo) : undo_(std::move(undo)) {}
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  // The undo runs at destruction, so ending the Pin's scope restores the file before the test
  // compares or TearDown removes it.
  ~Pin() { undo_(); }

 private:
  static bool set_immutable(int fd, bool on) {
    int flags = 0;
    // Reads the current flags first and changes only the immutable bit, keeping the file's other
    // flags.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }

  std::function<void()> undo_;
};

// A power cut at any moment of an update leaves the former or the new
// version: each new file, link and record is on the disk before the rename
// that puts it in place, and each folder that changed after the last rename.
TEST_F(UpdaterTest, EveryFileIsOnTheDiskBeforeItsRenameAndEveryFolderAfter) {
  fs::remove_all(install_dir());
  make_install_folder(install_dir(), {{"zuna-timer", "old build"}, {"share/dropped/notes", "old notes"}});
  const std::string archive =
      release_with({file_entry("zuna-timer/share/readme", "hello"), file_entry("zuna-timer/lib/libz.so.1.2", "z"),
                    link_entry("zuna-timer/lib/libz.so.1", "libz.so.1.2")});
  RecordingFileSystem files;
  const auto installed = install_release(archive, install_dir(), kIdentifier, files);
  ASSERT_TRUE(installed.ok()) << installed.error();
  ASSERT_EQ(fs::read_symlink(install_dir() / "lib/libz.so.1"), "libz.so.1.2");

  // Whether a sync of exactly path is logged before index call.
  const auto synced_before = [&](std::size_t call, const fs::path& path) {
    return std::ranges::find(files.calls.begin(), files.calls.begin() + call, RecordingFileSystem::Call{"sync", path}) !=
           files.calls.begin() + call;
  };
  std::set<fs::path> put_in_place;
  std::size_t last_change = 0;
  for (std::size_t i = 0; i < files.calls.size(); ++i) {
    const auto& call = files.calls[i];
    // Syncs change nothing, so last_change ends at the last call that is not a sync.
    if (call.name == "sync") continue;
    last_change = i;
    if (call.name != "rename" && call.name != "exchange") continue;
    // Only a move from a staged path to one outside staging puts something into the install; moves
    // back out or within staging are skipped.
    if (!is_staged(call.path) || is_staged(call.other)) continue;  // not into the install folder
    const auto file = call.other.lexically_relative(install_dir());
    put_in_place.insert(file);
    // A link's target is written with its folder's entries.
    const fs::path written = file == "lib/libz.so.1" ? call.path.parent_path() : call.path;
    EXPECT_TRUE(synced_before(i, written)) << written << " was not synced before it was renamed to " << call.other;
  }
  // Each new file, the link and the marker went through such a move, so none was written in place.
  EXPECT_EQ(put_in_place, (std::set<fs::path>{"zuna-timer", "share/readme", "lib/libz.so.1.2", "lib/libz.so.1",
                                              std::string(install_marker)}));
  std::set<fs::path> synced_after;
  // Collects everything synced after the last change. Each folder whose entries changed must be
  // among them: the install, share gaining readme and losing dropped, and the new lib.
  for (std::size_t i = last_change + 1; i < files.calls.size(); ++i) synced_after.insert(files.calls[i].path);
  for (const auto& folder : {install_dir(), install_dir() / "share", install_dir() / "lib"})
    EXPECT_TRUE(synced_after.contains(folder)) << folder << " was not synced after the last rename";
}

// Every file is replaced by an atomic exchange while the marker records
// both versions; a step that fails half-way puts every file back.
TEST_F(UpdaterTest, AFailureHalfWayPutsEveryFileBack) {
  fs::remove_all(install_dir());
  make_install_folder(install_dir(), {{"zuna-timer", "old build"}, {"share/dropped/notes", "old notes"}});
  testing::make_user_files(install_dir());
  publish_signed(release_tarball({{"zuna-timer", "new build"}, {"lib/new.so", "new library"}}));
  const auto before = snapshot(root_);
  {
    // The dropped file goes last: by then the new build and library are in.
    const auto pin = Pin::on(install_dir() / "share/dropped/notes");
    // Without the pin nothing would fail, so the test stops here rather than pass while checking
    // nothing.
    ASSERT_TRUE(pin) << "the file system cannot make a file immutable";
    const auto installed = install();
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().ends_with("; nothing was changed")) << installed.error();
  }
  // Compared after the pin is gone, so any permissions it changed are back before the snapshot.
  EXPECT_EQ(snapshot(root_), before);
}

// Whichever step of an update fails, every file and folder is put back as
// it was, a folder that the update removed with its mode too, whatever the
// umask would make of it.
TEST_F(UpdaterTest, AFailureAtAnyStepPutsEveryFileAndFolderBackExactly) {
  // With umask 022, folder a's mode of 0775 differs from the 0755 a newly made folder would get,
  // so a rollback that recreated it without setting its mode would fail the snapshot.
  const auto old_umask = ::umask(022);
  const auto make_install = [&] {
    fs::remove_all(root_);
    make_install_folder(install_dir(), {{"zuna-timer", "old build"},
                                        {"share/readme", "old readme"},
                                        {"a/notes", "old notes"},
                                        {"b/notes", "old notes"}});
    fs::permissions(install_dir() / "a", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                             fs::perms::others_exec);
    testing::make_user_files(install_dir());
  };
  const std::string archive = release_tarball({{"zuna-timer", "new build"}, {"share/readme", "new readme"},
                                               {"lib/new.so", "new library"}});
  RecordingFileSystem counted;
  make_install();
  // A run without failures counts the calls an update makes; the loop then fails each of those
  // calls once, each in a fresh install.
  ASSERT_TRUE(install_release(archive, install_dir(), kIdentifier, counted).ok());
  ASSERT_FALSE(fs::exists(install_dir() / "a")) << "the folder that held nothing else went";
  for (std::size_t step = 0; step < counted.calls.size(); ++step) {
    make_install();
    const auto before = snapshot(root_);
    RecordingFileSystem files;
    // calls.size() equals step + 1 only while the call at index step is being logged, so exactly
    // that one call fails.
    files.fails = [&](const auto&) { return files.calls.size() == step + 1; };
    const auto installed = install_release(archive, install_dir(), kIdentifier, files);
    const auto& failed = files.calls[step];
    ASSERT_FALSE(installed.ok()) << failed.name << " " << failed.path;
    EXPECT_TRUE(installed.error().ends_with(nothing_changed)) << installed.error();
    EXPECT_EQ(snapshot(root_), before) << "after a failure to " << failed.name << " " << failed.path;
  }
  ::umask(old_umask);
}

// A rollback that cannot put every file back leaves a marker that lists
// every file and folder of ours that is in the folder, so that the next
// update finishes the update.
TEST_F(UpdaterTest, AnUpdateThatCannotBeUndoneInFullIsFinishedByTheNextOne) {
  fs::remove_all(install_dir());
  make_install_folder(install_dir(), {{"zuna-timer", "old build"}, {"share/dropped/notes", "old notes"}});
  testing::make_user_files(install_dir());
  const auto users = [&] {
    auto all = snapshot(root_);
    for (const auto& path : {"zuna-timer/zuna-timer", "zuna-timer/.zuna-timer-install", "zuna-timer/lib",
                             "zuna-timer/lib/new.so", "zuna-timer/share", "zuna-timer/share/dropped",
                             "zuna-timer/share/dropped/notes"})
      all.erase(path);
    return all;
  };
  const auto before = users();
  const std::string archive = release_tarball({{"zuna-timer", "new build"}, {"lib/new.so", "new library"}});
  RecordingFileSystem files;
  // The dropped file cannot be moved aside, and then the new library
  // cannot be moved back.
  files.fails = [&](const RecordingFileSystem::Call& call) {
    // Every rename from the dropped notes or the new library fails: the first aborts the update,
    // the second keeps the rollback from moving the new library out, so it stays installed.
    return call.name == "rename" &&
           (call.path == install_dir() / "share/dropped/notes" || call.path == install_dir() / "lib/new.so");
  };
  const auto failed = install_release(archive, install_dir(), kIdentifier, files);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("so that the next update can finish it"), std::string::npos) << failed.error();
  ASSERT_EQ(read_file(install_dir() / "lib/new.so"), "new library");
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "old build");
  // The marker left behind lists what of ours is on disk: the new library, the old dropped file
  // and the old build, with the folders that hold them.
  const InstallRecord there{{"lib/new.so", "share/dropped/notes", "zuna-timer"}, std::nullopt,
                            {"lib", "share", "share/dropped"}};
  EXPECT_EQ(read_file(install_dir() / install_marker), install_record_text(there, kIdentifier));

  // A second update with the real file system finds those files in the record and completes,
  // removing share as it held only the dropped file.
  const auto finished = install_release(archive, install_dir(), kIdentifier);
  ASSERT_TRUE(finished.ok()) << finished.error();
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "new build");
  EXPECT_EQ(read_file(install_dir() / "lib/new.so"), "new library");
  EXPECT_FALSE(fs::exists(install_dir() / "share"));
  EXPECT_EQ(users(), before);
}

// An update that is killed leaves its staging folder; the next update
// removes it, and no folder that it cannot tell for a staging folder of its
// own, nor one of an update that still runs.
TEST_F(UpdaterTest, TheNextUpdateRemovesTheStagingFolderOfAKilledOne) {
  const std::string stamp = "staging folder of an update of " + std::string(kIdentifier) + "\n";
  const auto make_folder = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(install_dir() / name);
    for (const auto& [file, content] : files) std::ofstream(install_dir() / name / file) << content;
  };
  // None of these five may be removed: the check at the end expects the same set of staging
  // folders as before, without the killed update's.
  make_folder(".zuna-timer-update-mine01", {{"release", "the user's"}});
  make_folder(".zuna-timer-update-mine02", {{"stamp", stamp}, {"document.txt", "the user's"}});
  make_folder(".zuna-timer-update-mine03", {{"stamp", "staging folder of an update of org.example.other\n"}});
  make_folder(".zuna-timer-update-mine", {{"stamp", stamp}});
  make_folder(".zuna-timer-update-live01", {{"stamp", stamp}});
  const int running = ::open((install_dir() / ".zuna-timer-update-live01/stamp").c_str(), O_RDONLY | O_CLOEXEC);
  // An exclusive lock on live01's stamp marks it as held by an update that still runs.
  ASSERT_EQ(::flock(running, LOCK_EX), 0) << "an update that runs holds its stamp";
  const auto staging_folders = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(install_dir()))
      if (entry.path().filename().string().starts_with(".zuna-timer-update-")) found.insert(entry.path().filename());
    return found;
  };
  const auto others = staging_folders();

  const std::string archive = release_tarball({{"zuna-timer", "new build"}, {"share/readme", "new readme"}});
  const pid_t update = ::fork();
  // The child update kills itself the moment it moves something to share/readme, so no cleanup
  // runs and its staging folder stays.
  if (update == 0) {
    RecordingFileSystem files;
    files.fails = [&](const RecordingFileSystem::Call& call) {
      if (call.other == install_dir() / "share/readme") ::raise(SIGKILL);
      return false;
    };
    (void)install_release(archive, install_dir(), kIdentifier, files);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(update, &status, 0), update);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the update was not killed half-way";
  // Exactly one more staging folder, the killed update's, must be there.
  ASSERT_EQ(staging_folders().size(), others.size() + 1) << "the killed update left no staging folder";

  // The lock on live01 is held until this update ends, so it finds that folder in use.
  const auto installed = install_release(archive, install_dir(), kIdentifier);
  ::close(running);
  ASSERT_TRUE(installed.ok()) << installed.error();
  // Only the killed update's folder was removed.
  EXPECT_EQ(staging_folders(), others);
  EXPECT_EQ(read_file(install_dir() / "share/readme"), "new readme");
  EXPECT_EQ(read_file(install_dir() / "zuna-timer"), "new build");
}

TEST_F(UpdaterTest, SameOrOlderVersionsFindNothing) {
  // Equal, older, a pre-release of the current version, and the current version with v and build
  // metadata all count as not newer.
  for (const char* version : {"1.0.2", "1.0.1", "0.9.9", "1.0.2-rc.1", "v1.0.2+build.7"}) {
    publish(version, archive_, key_.sign_file_base64(archive_));
    const auto found = updater().check();
    ASSERT_TRUE(found.ok()) << version << ": " << found.error();
    EXPECT_FALSE(found.value().has_value()) << version;
  }
}

TEST_F(UpdaterTest, MalformedManifestsAreErrors) {
  // Each is not JSON, not an object, or has a field missing or of the wrong type.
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
  // An empty reply must fail the check as well.
  EXPECT_FALSE(updater().check().ok()) << "empty reply";
}

TEST_F(UpdaterTest, UnreachableEndpointIsAnError) {
  // Nothing is put at this path, so the server answers 404.
  Updater missing({server_.url("/nothing.json"), key_.public_key_file_base64(), "1.0.2", "ua",
                   install_dir(), true, kIdentifier});
  EXPECT_FALSE(missing.check().ok());
}

TEST_F(UpdaterTest, PlainHttpIsRefusedUnlessTheTestSettingLiftsIt) {
  publish_signed(archive_);
  // With allow_http false the plain-http manifest URL is refused, and the error names HTTPS.
  const auto refused = updater(false).check();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("HTTPS"), std::string::npos);

  // A manifest fetched over HTTPS may still name a plain-HTTP download.
  const auto found = updater(true).check();
  ASSERT_TRUE(found.ok() && found.value());
  // The download URL is plain HTTP too, so the install is refused and the folder stays as SetUp
  // left it.
  EXPECT_FALSE(updater(false).download_and_install(*found.value(), {}).ok());
  expect_install_untouched();
}

}  // namespace
}  // namespace shell
