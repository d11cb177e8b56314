// The install layout as `cmake --install`, the release script and CPack make
// it from this build, and the updater at work on each layout that users
// make with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "release_fixture.hpp"
#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/install_release.hpp"
#include "shell/plugins/updater.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::kIdentifier;
using testing::read_file;
using testing::snapshot;

// Runs a command line; true when it succeeded.
bool run(const std::string& command) { return std::system((command + " >/dev/null").c_str()) == 0; }

// What a command line writes to standard output and standard error.
std::string output_of(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  char buffer[4096];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  ::pclose(pipe);
  return output;
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (const char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// Width and height from a PNG's header chunk, or none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& file) {
  const std::string bytes = read_file(file);
  if (bytes.size() < 24 || !bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  const auto big_endian = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
  };
  return std::pair{big_endian(16), big_endian(20)};
}

// A release server on loopback that offers `release` as version 1.0.3,
// signed by a key of its own, and the update of a program from it.
class ReleaseOffer {
 public:
  explicit ReleaseOffer(const std::string& release) {
    server_.put(kArchive, release);
    server_.put("/timer/latest.json", nlohmann::json{{"version", "1.0.3"},
                                                     {"url", server_.url(kArchive)},
                                                     {"signature", key_.sign_file_base64(release)}}
                                          .dump());
  }

  // Looks for the update and installs it, as the program that runs as
  // `executable` does: into the install folder that holds it.
  Result<Unit, std::string> update(const fs::path& executable) {
    const Updater updater({server_.url("/timer/latest.json"), key_.public_key_file_base64(), "1.0.2",
                           "zuna-timer/1.0.2", install_folder_of(executable, kIdentifier).value_or(fs::path()), true,
                           kIdentifier});
    const auto found = updater.check();
    if (!found) return Err{"the check failed: " + found.error()};
    if (!found.value()) return Err{std::string("the check found no update")};
    return updater.download_and_install(*found.value(), {});
  }

  int downloads() { return server_.requests(kArchive); }

 private:
  static constexpr const char* kArchive = "/zuna-timer-1.0.3.tar.gz";
  testing::SigningKey key_;
  testing::ReleaseServer server_;
};

class InstallLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zuna-install-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // `cmake --install` of this build into `prefix`.
  static void install(const fs::path& prefix) {
    ASSERT_TRUE(run(std::string(ZUNA_CMAKE) + " --install " + quoted(ZUNA_BUILD_DIR) + " --prefix " + quoted(prefix)));
  }

  // The release archive of this build, made as the zuna-timer-release
  // target makes it.
  fs::path release_archive() const {
    const fs::path archive = root_ / "zuna-timer-1.0.2-linux-x86_64.tar.gz";
    if (!fs::exists(archive)) {
      EXPECT_TRUE(run(std::string(ZUNA_CMAKE) + " -DBUILD_DIR=" + quoted(ZUNA_BUILD_DIR) + " -DSTAGE=" +
                      quoted(root_ / "release-stage") + " -DARCHIVE=" + quoted(archive) + " -P " +
                      quoted(ZUNA_MAKE_RELEASE)));
    }
    return archive;
  }

  // The Debian package that CPack makes of this build, unpacked under
  // `system` as dpkg would install it there.
  void unpack_debian_package(const fs::path& system) const {
    const fs::path packages = root_ / "packages";
    ASSERT_TRUE(run(std::string(ZUNA_CPACK) + " -G DEB --config " +
                    quoted(fs::path(ZUNA_BUILD_DIR) / "CPackConfig.cmake") + " -B " + quoted(packages)));
    fs::path package;
    for (const auto& entry : fs::directory_iterator(packages))
      if (entry.path().extension() == ".deb") package = entry.path();
    ASSERT_FALSE(package.empty()) << "cpack made no .deb";
    ASSERT_TRUE(run("dpkg-deb -x " + quoted(package) + " " + quoted(system)));
  }

  fs::path root_;
};

TEST_F(InstallLayoutTest, CmakeInstallPutsTheApplicationInAFolderOfItsOwn) {
  const fs::path prefix = root_ / "prefix with space";
  install(prefix);
  const fs::path folder = prefix / "lib/zuna-timer";
  EXPECT_TRUE(fs::is_regular_file(folder / "zuna-timer"));
  EXPECT_EQ(read_file(folder / "zuna-timer"), read_file(ZUNA_TIMER_EXECUTABLE));
  EXPECT_EQ(read_file(folder / install_marker), std::string(kIdentifier) + "\nfile zuna-timer\n")
      << "the marker records every file of the folder";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  EXPECT_EQ(install_folder_of(folder / "zuna-timer", kIdentifier), folder);

  const fs::path launcher = prefix / "bin/zuna-timer";
  ASSERT_TRUE(fs::is_symlink(launcher));
  EXPECT_EQ(fs::read_symlink(launcher), "../lib/zuna-timer/zuna-timer") << "relative, so the prefix may move";
  EXPECT_TRUE(fs::equivalent(launcher, folder / "zuna-timer"));
  EXPECT_EQ(launch_command(folder / "zuna-timer", kIdentifier), launcher);
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix / "bin"), fs::directory_iterator()), 1)
      << "nothing but the launcher in bin";

  const std::string entry = read_file(prefix / "share/applications/app.zunaworks.timer.desktop");
  for (const std::string& line : std::vector<std::string>{"[Desktop Entry]\n", "Type=Application\n", "Name=Zuna Timer\n",
                                 "Exec=\"" + launcher.string() + "\"\n", "Icon=app.zunaworks.timer\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line << " missing in\n" << entry;

  struct Icon {
    const char* folder;
    std::uint32_t pixels;
  };
  for (const Icon icon : {Icon{"32x32", 32}, Icon{"128x128", 128}, Icon{"256x256", 256}}) {
    const fs::path file = prefix / "share/icons/hicolor" / icon.folder / "apps/app.zunaworks.timer.png";
    EXPECT_EQ(png_size(file), std::pair(icon.pixels, icon.pixels)) << file;
  }
}

TEST_F(InstallLayoutTest, TheDebianPackageHoldsTheSameLayoutUnderUsr) {
  const fs::path unpacked = root_ / "unpacked";
  unpack_debian_package(unpacked);
  EXPECT_EQ(read_file(unpacked / "usr/lib/zuna-timer" / install_marker),
            std::string(kIdentifier) + "\nfile zuna-timer\npackage zuna-timer\n")
      << "the package's marker names it";
  EXPECT_TRUE(fs::is_regular_file(unpacked / "usr/lib/zuna-timer/zuna-timer"));
  EXPECT_EQ(fs::read_symlink(unpacked / "usr/bin/zuna-timer"), "../lib/zuna-timer/zuna-timer");
  EXPECT_NE(read_file(unpacked / "usr/share/applications/app.zunaworks.timer.desktop").find("Exec=\"/usr/bin/zuna-timer\"\n"),
            std::string::npos);
  EXPECT_TRUE(png_size(unpacked / "usr/share/icons/hicolor/256x256/apps/app.zunaworks.timer.png"));
}

// Unpacked where it was downloaded, a release creates its folder there and
// touches nothing else.
TEST_F(InstallLayoutTest, AReleaseArchiveUnpacksIntoAFolderOfItsOwn) {
  const fs::path archive = release_archive();
  std::set<std::string> entries;
  for (std::string listing = output_of("tar -tzf " + quoted(archive)); !listing.empty();) {
    const auto end = listing.find('\n');
    entries.insert(listing.substr(0, end));
    listing = end == std::string::npos ? "" : listing.substr(end + 1);
  }
  EXPECT_EQ(entries, (std::set<std::string>{"zuna-timer/", "zuna-timer/zuna-timer", "zuna-timer/.zuna-timer-install"}));

  const fs::path downloads = root_ / "Downloads";
  testing::make_user_files(downloads);
  const auto before = snapshot(downloads);
  ASSERT_TRUE(run("tar -xzf " + quoted(archive) + " -C " + quoted(downloads)));
  auto after = snapshot(downloads);
  EXPECT_EQ(after.erase("zuna-timer/zuna-timer") + after.erase("zuna-timer/.zuna-timer-install") +
                after.erase("zuna-timer"),
            3u);
  EXPECT_EQ(after, before) << "something beside the release folder changed";
  EXPECT_EQ(install_folder_of(downloads / "zuna-timer/zuna-timer", kIdentifier), downloads / "zuna-timer");
}

// The layouts users make, each updated by the updater as the program that
// runs from it finds its install folder: only the install's files change.
TEST_F(InstallLayoutTest, AnUpdateOfEachLayoutKeepsTheUsersFilesInAndBesideIt) {
  const fs::path archive = release_archive();
  const fs::path expected = root_ / "expected";
  fs::create_directories(expected);
  ASSERT_TRUE(run("tar -xzf " + quoted(archive) + " -C " + quoted(expected)));
  const std::string release = read_file(archive);

  struct Layout {
    const char* name;
    std::function<fs::path(const fs::path& home)> make;  // gives the install folder
  };
  const Layout layouts[] = {
      {"a release unpacked among downloads and run from there",
       [&](const fs::path& home) {
         testing::make_user_files(home / "Downloads");
         EXPECT_TRUE(run("tar -xzf " + quoted(archive) + " -C " + quoted(home / "Downloads")));
         return home / "Downloads/zuna-timer";
       }},
      {"cmake --install into ~/.local beside other programs",
       [&](const fs::path& home) {
         testing::make_user_files(home / ".local/bin");
         testing::make_user_files(home / ".local/lib");
         install(home / ".local");
         return home / ".local/lib/zuna-timer";
       }},
  };
  for (const auto& layout : layouts) {
    const fs::path home = root_ / "home";
    fs::remove_all(home);
    const fs::path folder = layout.make(home);
    testing::make_user_files(folder);
    testing::make_user_files(home);
    std::ofstream(folder / "zuna-timer", std::ios::trunc) << "the installed build";
    const std::set<std::string> ours = {fs::relative(folder / "zuna-timer", home).string(),
                                        fs::relative(folder / install_marker, home).string()};
    const auto users = [&] {
      auto all = snapshot(home);
      for (const auto& path : ours) all.erase(path);
      return all;
    };
    const auto before = users();

    ReleaseOffer offer(release);
    const auto done = offer.update(folder / "zuna-timer");
    ASSERT_TRUE(done.ok()) << layout.name << ": " << done.error();

    EXPECT_EQ(users(), before) << layout.name;
    EXPECT_EQ(read_file(folder / "zuna-timer"), read_file(expected / "zuna-timer/zuna-timer")) << layout.name;
    EXPECT_EQ(read_file(folder / install_marker), read_file(expected / "zuna-timer" / install_marker)) << layout.name;
  }
  EXPECT_TRUE(fs::equivalent(root_ / "home/.local/bin/zuna-timer", root_ / "home/.local/lib/zuna-timer/zuna-timer"))
      << "the launcher leads to the new build";
}

// A package install is updated by the package manager alone, whoever runs
// the updater: as root too (as the tests run here), to whom no permission
// of /usr stands in the way.
TEST_F(InstallLayoutTest, TheDebianPackageIsLeftToThePackageManager) {
  const fs::path system = root_ / "system";
  unpack_debian_package(system);
  const fs::path folder = system / "usr/lib/zuna-timer";
  const auto before = snapshot(system);
  const std::string release = read_file(release_archive());

  ReleaseOffer offer(release);
  const auto done = offer.update(folder / "zuna-timer");
  ASSERT_FALSE(done.ok()) << "the package's folder was updated";
  EXPECT_TRUE(done.error().starts_with(package_install_refusal)) << done.error();
  EXPECT_TRUE(done.error().ends_with(nothing_changed)) << done.error();
  EXPECT_EQ(offer.downloads(), 0) << "the release was downloaded";
  EXPECT_EQ(snapshot(system), before);
}

// The installed desktop entry starts the launcher, escaped for the desktop
// entry's rules whatever the prefix holds: checked by desktop-file-validate
// and by GLib's launcher, which starts what the entry names.
TEST_F(InstallLayoutTest, TheDesktopEntryStartsTheLauncherWhateverThePrefixHolds) {
  struct Case {
    const char* name;
    const char* folder;
    // GLib looks for the program before it turns "%%" into "%", so it finds
    // none whose path holds a "%": it refuses to start such an entry.
    bool glib_starts_it;
  };
  // (No backslash: cmake --install takes it for a folder separator.)
  const Case cases[] = {
      {"a space", "my apps", true},
      {"a dollar sign", "cost$HOME", true},
      {"quotes and a backtick", "say \"hi\" `now`", true},
      {"a percent sign", "100%f", false},
  };
  for (const auto& c : cases) {
    const fs::path prefix = root_ / c.folder;
    install(prefix);
    const fs::path entry = prefix / "share/applications/app.zunaworks.timer.desktop";
    EXPECT_EQ(output_of(std::string(ZUNA_DESKTOP_FILE_VALIDATE) + " " + quoted(entry)), "")
        << c.name << ":\n" << read_file(entry);
    if (!c.glib_starts_it) continue;

    // The program the entry starts tells how it was started.
    const fs::path started = root_ / "started";
    fs::remove(started);
    std::ofstream(prefix / "lib/zuna-timer/zuna-timer", std::ios::trunc)
        << "#!/bin/sh\nprintf '%s' \"$0\" > " << quoted(started) << ".tmp && mv " << quoted(started) << ".tmp "
        << quoted(started) << "\n";
    ASSERT_TRUE(run("gio launch " + quoted(entry))) << c.name << ":\n" << read_file(entry);
    for (int i = 0; i < 3000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(started), (prefix / "bin/zuna-timer").string()) << c.name << ":\n" << read_file(entry);
  }
}

}  // namespace
}  // namespace shell
