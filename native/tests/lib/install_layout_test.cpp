// The install layout as `cmake --install` and CPack make it from this build,
// and the updater at work on such an install with a release archive made from
// one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "release_fixture.hpp"
#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/updater.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using testing::kIdentifier;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a command line; true when it succeeded.
bool run(const std::string& command) { return std::system((command + " >/dev/null").c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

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

  fs::path root_;
};

TEST_F(InstallLayoutTest, CmakeInstallPutsTheApplicationInAFolderOfItsOwn) {
  const fs::path prefix = root_ / "prefix with space";
  install(prefix);
  const fs::path folder = prefix / "lib/zuna-timer";
  EXPECT_TRUE(fs::is_regular_file(folder / "zuna-timer"));
  EXPECT_EQ(read_file(folder / "zuna-timer"), read_file(ZUNA_TIMER_EXECUTABLE));
  EXPECT_EQ(read_file(folder / install_marker), std::string(kIdentifier) + "\n");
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
  ASSERT_TRUE(run(std::string(ZUNA_CPACK) + " -G DEB --config " + quoted(fs::path(ZUNA_BUILD_DIR) / "CPackConfig.cmake") +
                  " -B " + quoted(root_)));
  fs::path package;
  for (const auto& entry : fs::directory_iterator(root_))
    if (entry.path().extension() == ".deb") package = entry.path();
  ASSERT_FALSE(package.empty()) << "cpack made no .deb";
  const fs::path unpacked = root_ / "unpacked";
  ASSERT_TRUE(run("dpkg-deb -x " + quoted(package) + " " + quoted(unpacked)));

  EXPECT_EQ(read_file(unpacked / "usr/lib/zuna-timer" / install_marker), std::string(kIdentifier) + "\n");
  EXPECT_TRUE(fs::is_regular_file(unpacked / "usr/lib/zuna-timer/zuna-timer"));
  EXPECT_EQ(fs::read_symlink(unpacked / "usr/bin/zuna-timer"), "../lib/zuna-timer/zuna-timer");
  EXPECT_NE(read_file(unpacked / "usr/share/applications/app.zunaworks.timer.desktop").find("Exec=\"/usr/bin/zuna-timer\"\n"),
            std::string::npos);
  EXPECT_TRUE(png_size(unpacked / "usr/share/icons/hicolor/256x256/apps/app.zunaworks.timer.png"));
}

TEST_F(InstallLayoutTest, AReleaseMadeFromAnInstallReplacesAnInstalledFolder) {
  const fs::path installed = root_ / "installed";
  const fs::path built = root_ / "release";
  install(installed);
  install(built);
  const fs::path release_folder = built / "lib/zuna-timer";
  std::ofstream(release_folder / "NEWS") << "1.0.3";
  const fs::path archive_file = root_ / "zuna-timer-1.0.3.tar.gz";
  ASSERT_TRUE(run(std::string(ZUNA_CMAKE) + " -DFOLDER=" + quoted(release_folder) + " -DARCHIVE=" + quoted(archive_file) +
                  " -P " + quoted(ZUNA_MAKE_RELEASE)));
  const std::string archive = read_file(archive_file);

  testing::SigningKey key;
  testing::ReleaseServer server;
  server.put("/zuna-timer-1.0.3.tar.gz", archive);
  server.put("/timer/latest.json", nlohmann::json{{"version", "1.0.3"},
                                                  {"url", server.url("/zuna-timer-1.0.3.tar.gz")},
                                                  {"signature", key.sign_file_base64(archive)}}
                                       .dump());
  const fs::path folder = installed / "lib/zuna-timer";
  const Updater updater({server.url("/timer/latest.json"), key.public_key_file_base64(), "1.0.2", "zuna-timer/1.0.2",
                         install_folder_of(folder / "zuna-timer", kIdentifier).value_or(fs::path()), true, kIdentifier});
  const auto found = updater.check();
  ASSERT_TRUE(found.ok() && found.value()) << (found.ok() ? "no update" : found.error());
  const auto done = updater.download_and_install(*found.value(), {});
  ASSERT_TRUE(done.ok()) << done.error();

  EXPECT_EQ(read_file(folder / "NEWS"), "1.0.3");
  EXPECT_TRUE(is_install_folder(folder, kIdentifier));
  EXPECT_TRUE(fs::equivalent(installed / "bin/zuna-timer", folder / "zuna-timer")) << "the launcher leads to the new build";
  std::size_t beside = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(installed / "lib")) ++beside;
  EXPECT_EQ(beside, 1u) << "the former folder was left behind";
}

}  // namespace
}  // namespace shell
