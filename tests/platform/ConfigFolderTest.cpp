#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/ConfigFolder.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform::config {
namespace {

using testing::Mode;
using testing::ReadBytes;
using testing::Tree;

TEST(ConfigHome, TakesAnAbsoluteXdgConfigHomeAndIgnoresAnyOther) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data/cfg", "/home/ann", "/data/cfg"},
      {"/data/cfg/", "/home/ann", "/data/cfg"},
      {"", "/home/ann", "/home/ann/.config"},
      {"cfg", "/home/ann", "/home/ann/.config"},
      {"./cfg", "/home/ann", "/home/ann/.config"},
      {"~/cfg", "/home/ann", "/home/ann/.config"},
      {"", "/", "/.config"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigHome(c.xdg, c.home), c.expected) << c.xdg;
}

TEST(IsPackageManaged, IsUsrAndBelowExceptUsrLocal) {
  const struct {
    const char* folder;
    bool managed;
  } cases[] = {
      {"/usr/lib/zopra/", true},
      {"/usr/lib/zopra", true},
      {"/usr/", true},
      {"/usr", true},
      {"/usr/local/lib/zopra/", false},
      {"/usr/local", false},
      {"/usr/localx/lib/", true},
      {"/usrx/lib/zopra/", false},
      {"/opt/zopra/", false},
      {"/home/ann/.local/lib/zopra/", false},
      {"/tmp/root/usr/lib/zopra/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPackageManaged(c.folder), c.managed) << c.folder;
}

// A program folder with a shipped settings file, and a configuration folder
// that does not exist yet.
class SettingsPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Folder("program");
    folder_.File("program/zopra.ini", kShipped);
    umask_ = umask(022);
  }
  void TearDown() override {
    umask(umask_);
    chmod(Program().c_str(), 0755);
  }

  std::string Program() const { return folder_ / "program"; }
  std::string Config() const { return folder_ / "home/.config"; }
  SettingsPlace ReadOnlyInstall() {
    chmod(Program().c_str(), 0555);
    return LocateSettings(Program() + "/", Config(), "zopra", "zopra.ini");
  }

  static constexpr const char* kShipped =
      "; shipped\n[Locations]\nEncoderPath=/usr/lib/zopra/tools/l3enc\n";
  testing::TempFolder folder_;
  mode_t umask_ = 022;
};

TEST_F(SettingsPlaceTest, AProgramFolderTheUserCanWriteKeepsTheFileBesideIt) {
  const SettingsPlace place = LocateSettings(Program() + "/", Config(), "zopra", "zopra.ini");
  EXPECT_EQ(place.file, Program() + "/zopra.ini");
  EXPECT_EQ(place.shipped, "");
  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_TRUE(place.MakeFolder());
  EXPECT_FALSE(std::filesystem::exists(Config()));
}

TEST_F(SettingsPlaceTest, AReadOnlyInstallStartsTheUsersFileAsACopyOfTheShippedOne) {
  const SettingsPlace place = ReadOnlyInstall();
  EXPECT_EQ(place.file, Config() + "/zopra/zopra.ini");
  EXPECT_EQ(place.shipped, Program() + "/zopra.ini");
  const auto before = Tree(Program());

  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_EQ(ReadBytes(place.file), kShipped);
  EXPECT_EQ(Tree(Config()), (std::map<std::string, std::string>{{"zopra", "<dir>"},
                                                                {"zopra/zopra.ini", kShipped}}));
  EXPECT_EQ(Tree(Program()), before);

  // Later starts keep what the user's file became.
  testing::WriteBytes(place.file, "[Options]\nLastTab=2\n");
  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_EQ(ReadBytes(place.file), "[Options]\nLastTab=2\n");
}

TEST_F(SettingsPlaceTest, FirstStartsAtOnceAllReadOneWholeCopyAndLeaveNothingElse) {
  const SettingsPlace place = ReadOnlyInstall();
  constexpr int kStarts = 20;
  std::vector<pid_t> starts;
  for (int i = 0; i < kStarts; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      const std::string read = place.Prepare();
      _exit(read == place.file && ReadBytes(read) == kShipped ? 0 : 1);
    }
    starts.push_back(child);
  }
  for (const pid_t child : starts) EXPECT_EQ(testing::Wait(child), 0);
  EXPECT_EQ(Tree(Config()), (std::map<std::string, std::string>{{"zopra", "<dir>"},
                                                                {"zopra/zopra.ini", kShipped}}));
}

TEST_F(SettingsPlaceTest, NewFoldersAndTheCopyFollowTheUmaskButAreNeverGroupOrWorldWritable) {
  const struct {
    mode_t umask;
    int configHome, folder, file;
  } cases[] = {
      {022, 0700, 0755, 0644}, {002, 0700, 0755, 0644}, {027, 0700, 0750, 0640},
      {077, 0700, 0700, 0600}, {000, 0700, 0755, 0644},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_ / "home");
    umask(c.umask);
    const SettingsPlace place = ReadOnlyInstall();
    ASSERT_EQ(place.Prepare(), place.file) << std::oct << c.umask;
    EXPECT_EQ(Mode(Config()), c.configHome) << std::oct << c.umask;
    EXPECT_EQ(Mode(Config() + "/zopra"), c.folder) << std::oct << c.umask;
    EXPECT_EQ(Mode(place.file), c.file) << std::oct << c.umask;
  }
}

TEST_F(SettingsPlaceTest, WithoutACopyStartUpReadsTheShippedFileAndNothingIsLeft) {
  folder_.Folder("home");
  folder_.File("home/.config", "a file where the folder should be");
  const SettingsPlace place = ReadOnlyInstall();
  EXPECT_EQ(place.Prepare(), place.shipped);
  EXPECT_FALSE(place.MakeFolder());
  EXPECT_EQ(Tree(folder_ / "home"),
            (std::map<std::string, std::string>{{".config", "a file where the folder should be"}}));
}

TEST_F(SettingsPlaceTest, WithNothingShippedNothingIsMadeUntilTheFileIsWritten) {
  std::filesystem::remove(Program() + "/zopra.ini");
  const SettingsPlace place = ReadOnlyInstall();
  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "home"));
  EXPECT_TRUE(place.MakeFolder());
  EXPECT_EQ(Tree(folder_ / "home"),
            (std::map<std::string, std::string>{{".config", "<dir>"}, {".config/zopra", "<dir>"}}));
}

TEST_F(SettingsPlaceTest, AnythingAlreadyAtTheUsersPathIsLeftAsItIs) {
  const SettingsPlace place = ReadOnlyInstall();
  folder_.Folder("home/.config/zopra");
  std::filesystem::create_symlink("elsewhere.ini", place.file);
  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_EQ(Tree(Config()), (std::map<std::string, std::string>{
                                {"zopra", "<dir>"}, {"zopra/zopra.ini", "<link>elsewhere.ini"}}));
}

}  // namespace
}  // namespace zopra::platform::config
