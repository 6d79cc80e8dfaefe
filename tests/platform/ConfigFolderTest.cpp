/*
 * Checks where the settings file is kept and what a start does with it. Tables cover the
 * configuration home and the folders that count as package managed; the fixtures build a program
 * folder and a home inside a temporary folder. LocateSettings turns these into a SettingsPlace, on
 * which the tests call Prepare, MakeFolder and Refusal and then compare files, modes and whole
 * folder trees. Whether the program folder can be written decides where the file goes, so its mode
 * has to be set before LocateSettings is called. The umask belongs to the whole process, so the
 * fixture puts it back after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ConfigFolder.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform::config {
namespace {

using testing::Mode;
using testing::ReadBytes;
using testing::Tree;

// Only a path starting with "/" is taken; "~/cfg" is relative too, since no shell expands it here.
// A slash at the end is dropped, and a home of "/" gives "/.config", not "//.config".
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

// Folder names are compared whole and from the start of the path: "/usr/localx" is not
// "/usr/local" and so stays managed, "/usrx" is not "/usr", and a "usr" further down, as in
// "/tmp/root/usr", does not count.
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
  // A fixed umask makes the modes of new files independent of the shell that runs the tests.
  void SetUp() override {
    folder_.Folder("program");
    folder_.File("program/zopra.ini", kShipped);
    umask_ = umask(022);
  }
  void TearDown() override {
    umask(umask_);
    // An ordinary user cannot delete entries from a folder without write permission, so the mode
    // is put back before the temporary folder is removed.
    chmod(Program().c_str(), 0755);
  }

  std::string Program() const { return folder_ / "program"; }
  std::string Config() const { return folder_ / "home/.config"; }
  // Takes write permission away first and locates afterwards. The folder is passed with a slash at
  // its end, yet the resulting paths must hold a single one.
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
  // An empty shipped path means there is nothing to copy: the file beside the program is the
  // shipped one. Prepare then returns it as it is, and MakeFolder succeeds without creating the
  // configuration folder.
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
  // The whole tree is compared, so a temporary file left over from the copying would fail here.
  EXPECT_EQ(Tree(Config()), (std::map<std::string, std::string>{{"zopra", "<dir>"},
                                                                {"zopra/zopra.ini", kShipped}}));
  EXPECT_EQ(Tree(Program()), before);

  // Later starts keep what the user's file became.
  testing::WriteBytes(place.file, "[Options]\nLastTab=2\n");
  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_EQ(ReadBytes(place.file), "[Options]\nLastTab=2\n");
}

// Separate processes are used because starts of the program share nothing but the file system.
// Each one must find the full text as soon as Prepare returns, whichever of them made the copy.
TEST_F(SettingsPlaceTest, FirstStartsAtOnceAllReadOneWholeCopyAndLeaveNothingElse) {
  const SettingsPlace place = ReadOnlyInstall();
  constexpr int kStarts = 20;
  std::vector<pid_t> starts;
  for (int i = 0; i < kStarts; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      const std::string read = place.Prepare();
      // _exit ends the child without running destructors or exit handlers; a normal return would
      // let it delete the temporary folder its parent and the other children still use.
      _exit(read == place.file && ReadBytes(read) == kShipped ? 0 : 1);
    }
    starts.push_back(child);
  }
  // The tree is looked at only after all the children have ended, so no copy is still under way.
  for (const pid_t child : starts) EXPECT_EQ(testing::Wait(child), 0);
  EXPECT_EQ(Tree(Config()), (std::map<std::string, std::string>{{"zopra", "<dir>"},
                                                                {"zopra/zopra.ini", kShipped}}));
}

// The configuration home is 0700 under each umask. The folder starts from 0755 and the file from
// 0644, less the umask's bits: 027 gives 0750 and 0640. Umasks 002 and 000 would let the group
// write, and still give 0755 and 0644.
TEST_F(SettingsPlaceTest, NewFoldersAndTheCopyFollowTheUmaskButAreNeverGroupOrWorldWritable) {
  const struct {
    mode_t umask;
    int configHome, folder, file;
  } cases[] = {
      {022, 0700, 0755, 0644}, {002, 0700, 0755, 0644}, {027, 0700, 0750, 0640},
      {077, 0700, 0700, 0600}, {000, 0700, 0755, 0644},
  };
  for (const auto& c : cases) {
    // Modes are set when something is created, so each case needs a home that does not exist yet.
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
  // A plain file in this place makes creating the folder fail even for root, which permissions
  // alone would not do. Prepare then falls back to the shipped file, and the obstacle is left
  // untouched.
  folder_.File("home/.config", "a file where the folder should be");
  const SettingsPlace place = ReadOnlyInstall();
  EXPECT_EQ(place.Prepare(), place.shipped);
  EXPECT_FALSE(place.MakeFolder());
  EXPECT_EQ(Tree(folder_ / "home"),
            (std::map<std::string, std::string>{{".config", "a file where the folder should be"}}));
}

TEST_F(SettingsPlaceTest, WithNothingShippedNothingIsMadeUntilTheFileIsWritten) {
  // Removed while the folder can still be written; after ReadOnlyInstall an ordinary user could
  // not do it.
  std::filesystem::remove(Program() + "/zopra.ini");
  const SettingsPlace place = ReadOnlyInstall();
  // Prepare names the user's file although it does not exist, and creates no folder for it.
  // MakeFolder does that when there is something to save.
  EXPECT_EQ(place.Prepare(), place.file);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "home"));
  EXPECT_TRUE(place.MakeFolder());
  EXPECT_EQ(Tree(folder_ / "home"),
            (std::map<std::string, std::string>{{".config", "<dir>"}, {".config/zopra", "<dir>"}}));
}

// A start that finds no shipped file to copy, or a link to nothing, leaves a
// file that names no tool; the next start gives it the shipped tools.
TEST_F(SettingsPlaceTest, AFileThatNamesNoToolTakesTheShippedToolsAndKeepsItsOtherLines) {
  const std::string tools =
      "[Locations]\n"
      "EncoderPath=/usr/lib/zopra/tools/l3enc\n"
      "DecoderPath=/usr/lib/zopra/tools/l3dec\n";
  // The byte order mark and the CRLF line ends have to survive the change. The empty EncoderPath
  // is filled in where it stands, and the absent DecoderPath is added at the end of its section,
  // before [Options], with CRLF as well.
  const std::string written =  // as a start without the shipped file leaves it
      "\xEF\xBB\xBF[Locations]\r\nEncoderPath=\r\nEncLastPath=/home/me\r\n"
      "[Options]\r\nLastTab=2\r\n";
  const struct {
    const char* what;
    std::string link;                   // zopra.ini a link to this, "" for a file
    std::optional<std::string> before;  // of the file (the link's target); nullopt: none there
    std::string after;                  // "" for the same as before
    bool readsShipped;
  } cases[] = {
      {"empty tool paths", "", written,
       "\xEF\xBB\xBF[Locations]\r\nEncoderPath=/usr/lib/zopra/tools/l3enc\r\n"
       "EncLastPath=/home/me\r\nDecoderPath=/usr/lib/zopra/tools/l3dec\r\n"
       "[Options]\r\nLastTab=2\r\n",
       false},
      {"no Locations section", "", "[Options]\nLastTab=2\n", "[Options]\nLastTab=2\n" + tools,
       false},
      {"an empty file", "", "", tools, false},
      {"a link to a file naming no tool", "elsewhere.ini", "[Options]\nLastTab=2\n",
       "[Options]\nLastTab=2\n" + tools, false},
      {"a link to nothing", "elsewhere.ini", std::nullopt, tools, false},
      {"a link into a missing folder", "missing/elsewhere.ini", std::nullopt, "", true},
      {"the encoder named", "", "[Locations]\nEncoderPath=/opt/l3enc\nDecoderPath=\n", "", false},
      {"the decoder named", "", "[Locations]\nDecoderPath=/opt/l3dec\n", "", false},
  };
  // The shipped tools are taken only if both entries are empty or absent. One named tool is enough
  // to leave the file alone, even with the other one empty.
  const std::vector<EntryName> needed{{"Locations", "EncoderPath"}, {"Locations", "DecoderPath"}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_ / "home");
    testing::WriteBytes(Program() + "/zopra.ini", tools);
    const SettingsPlace place = ReadOnlyInstall();
    const std::string folder = folder_.Folder("home/.config/zopra");
    // With a link, the text is expected in the file the link points to, so that is the one written
    // before and read after.
    const std::string target = c.link.empty() ? place.file : folder + "/" + c.link;
    if (!c.link.empty()) std::filesystem::create_symlink(c.link, place.file);
    if (c.before) testing::WriteBytes(target, *c.before);

    EXPECT_EQ(place.Prepare(needed), c.readsShipped ? place.shipped : place.file) << c.what;
    EXPECT_EQ(testing::TryReadBytes(target), c.after.empty() ? c.before : c.after) << c.what;
    if (!c.link.empty()) {
      // The link itself must stay: the new text goes through it into its target and does not
      // replace it with a plain file.
      EXPECT_EQ(std::filesystem::read_symlink(place.file), c.link) << c.what;
    }
  }
}

// The folder and file another account can change choose the programs a job
// runs, so they are neither read nor written; the shipped file is read.
class RefusedSettingsTest : public SettingsPlaceTest {
 protected:
  void SetUp() override {
    SettingsPlaceTest::SetUp();
    // Giving files to another account needs root. The skip also returns from SetUp, so other_
    // stays unset and the test body does not run.
    if (geteuid() != 0) GTEST_SKIP() << "needs a second account: run as root";
    other_ = testing::OrdinaryUser(folder_.Folder("other"));
  }
  // lchown changes a link itself and does not follow it. A failed ASSERT leaves only this method,
  // not the test that called it.
  void GiveAway(const std::string& path) const {
    ASSERT_EQ(lchown(path.c_str(), other_.uid, other_.gid), 0) << path;
  }
  testing::User other_{};
};

// Each case sets the modes and owners of one folder and file, sometimes through a link. Write
// permission for the group or for all is refused, for a folder even with the sticky bit. With a
// link, the target and its folder are judged too, and the message names the target's path, not the
// link's.
TEST_F(RefusedSettingsTest, AnotherAccountsOrAnOpenFolderOrFileIsNeitherReadNorWritten) {
  constexpr const char* kOthers =
      "can be written to by other accounts, which could choose the programs Zopra runs. Zopra "
      "starts with its default settings and saves none there. Make it yours alone (chmod go-w) "
      "and try again.";
  const std::string folder = Config() + "/zopra";
  const std::string file = folder + "/zopra.ini";
  const std::string dotfiles = folder_ / "dotfiles";
  const std::string theirs =
      " belongs to another account. Settings are kept only in a folder of your own: Zopra starts "
      "with its default settings and saves none there.";
  const struct {
    const char* what;
    int folderMode;
    std::string link;  // zopra.ini a link to this; "" for a file
    int fileMode;
    std::string theirs;   // what another account owns: the folder, the file, the link's folder
    std::string refusal;  // "" when the file is used
  } cases[] = {
      {"their folder", 0755, "", 0666, folder,
       "The folder\n" + folder + "\nwhere Zopra keeps your settings" + theirs},
      {"their file", 0755, "", 0644, file,
       "The settings file\n" + file +
           "\nbelongs to another account. Settings are kept only in a file of your own: Zopra "
           "starts with its default settings and saves none there."},
      {"a folder all can write", 0777, "", 0644, "",
       "The folder\n" + folder + "\nwhere Zopra keeps your settings " + kOthers},
      {"a shared folder with the sticky bit", 01777, "", 0644, "",
       "The folder\n" + folder + "\nwhere Zopra keeps your settings " + kOthers},
      {"a folder the group can write", 0775, "", 0644, "",
       "The folder\n" + folder + "\nwhere Zopra keeps your settings " + kOthers},
      {"a file all can write", 0755, "", 0666, "", "The settings file\n" + file + "\n" + kOthers},
      {"a file the group can write", 0700, "", 0620, "",
       "The settings file\n" + file + "\n" + kOthers},
      {"a link to a file all can write", 0755, "../../../dotfiles/zopra.ini", 0666, "",
       "The settings file\n" + dotfiles + "/zopra.ini\n" + kOthers},
      {"a link into their folder", 0755, dotfiles + "/zopra.ini", 0644, dotfiles,
       "The folder\n" + dotfiles + "\nwhere Zopra keeps your settings" + theirs},
      {"a link to their file", 0755, dotfiles + "/zopra.ini", 0644, dotfiles + "/zopra.ini",
       "The settings file\n" + dotfiles +
           "/zopra.ini\nbelongs to another account. Settings are kept only in a file of your "
           "own: Zopra starts with its default settings and saves none there."},
      {"own folder and file", 0755, "", 0644, "", ""},
      {"own private folder and file", 0700, "", 0600, "", ""},
      {"a link to an own file", 0755, "../../../dotfiles/zopra.ini", 0600, "", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_ / "home");
    std::filesystem::remove_all(dotfiles);
    const SettingsPlace place = ReadOnlyInstall();
    folder_.Folder("home/.config/zopra");
    folder_.Folder("dotfiles");
    const std::string target = c.link.empty() ? file : dotfiles + "/zopra.ini";
    testing::WriteBytes(target, "[Locations]\nEncoderPath=/theirs/l3enc\n", c.fileMode);
    // A relative link is resolved from the folder holding it: three steps up from
    // home/.config/zopra is the temporary folder, where dotfiles lies.
    if (!c.link.empty()) std::filesystem::create_symlink(c.link, file);
    // chmod sets the mode exactly, while a mode given at creation would lose the umask's bits,
    // such as group write.
    ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.folderMode)), 0);
    if (!c.theirs.empty()) GiveAway(c.theirs);
    // Taken after all the setting up, so any difference found later comes from the calls under
    // test.
    const auto before = Tree(folder_.Path());

    std::string refusal;
    const std::string read = place.Prepare({{"Locations", "EncoderPath"}}, &refusal);
    // The same text must come from both ways of asking: through Prepare's argument and from
    // Refusal on its own.
    EXPECT_EQ(refusal, c.refusal) << c.what;
    EXPECT_EQ(place.Refusal(), c.refusal) << c.what;
    EXPECT_EQ(read, c.refusal.empty() ? file : place.shipped) << c.what;
    EXPECT_EQ(place.MakeFolder(), c.refusal.empty()) << c.what;
    // Cases without a refusal end here. For the others, nothing may have been written and the
    // file's mode must be as it was: a refusal does not repair permissions.
    if (c.refusal.empty()) continue;
    EXPECT_EQ(Tree(folder_.Path()), before) << c.what;
    EXPECT_EQ(Mode(target), c.fileMode) << c.what;
  }
}

}  // namespace
}  // namespace zopra::platform::config
