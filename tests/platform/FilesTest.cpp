#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace zopra::platform::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "plain") << "x";
    std::ofstream(dir_ / ".hidden") << "x";
    ::mkfifo((dir_ / "fifo").c_str(), 0644);
    std::filesystem::create_symlink(dir_ / "plain", dir_ / "link");
  }

  std::string At(const char* name) { return (dir_ / name).string(); }

  testing::TempFolder folder_;
  std::filesystem::path dir_ = folder_.Path();
};

TEST_F(FilesTest, OrdinaryFileIsARegularFileThatIsNotHidden) {
  const struct {
    const char* name;
    bool ordinary;
  } cases[] = {{"plain", true}, {"link", true},   {".hidden", false}, {"fifo", false},
               {"folder", false}, {"missing", false}};
  for (const auto& c : cases) EXPECT_EQ(IsOrdinaryFile(At(c.name)), c.ordinary) << c.name;
  EXPECT_FALSE(IsOrdinaryFile("/dev/null"));
  EXPECT_FALSE(IsOrdinaryFile(""));
}

TEST_F(FilesTest, ReplaceFileNeverLeavesAPartAndRefusesWhatIsNotAFile) {
  ASSERT_TRUE(ReplaceFile(At("new"), "content"));
  EXPECT_EQ(ReadFile(At("new")), "content");
  EXPECT_FALSE(ReplaceFile(At("fifo"), "x"));
  EXPECT_FALSE(ReplaceFile(At("folder"), "x"));
  EXPECT_FALSE(ReplaceFile(At("nowhere/file"), "x"));
  EXPECT_EQ(ReadFile(At("fifo")), std::nullopt);  // returns at once, no reader blocks
  // Only the files made above remain: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 6);
}

TEST_F(FilesTest, UpdatesFromManyProcessesAreNotLost) {
  const std::string path = At("counter");
  constexpr int kChildren = 20;
  for (int i = 0; i < kChildren; ++i) {
    if (::fork() == 0) {
      const bool ok = UpdateFile(path, [](std::string text) { return text + "x"; });
      ::_exit(ok ? 0 : 1);
    }
  }
  for (int i = 0; i < kChildren; ++i) {
    int status = 0;
    ::wait(&status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(ReadFile(path), std::string(kChildren, 'x'));
}

TEST_F(FilesTest, AnUpdateRemovesWhatKilledWritersLeftBehind) {
  std::ofstream(dir_ / ".zopra.ini.Ab3dE9") << "half";
  std::ofstream(dir_ / ".zopra.ini.bak") << "the user's";
  ASSERT_TRUE(UpdateFile(At("zopra.ini"), [](std::string) { return "[Options]\n"; }));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".zopra.ini.Ab3dE9"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".zopra.ini.bak"));
}

// The program folder holds only a link; the file it names lives elsewhere,
// as where dotfiles are kept in one place.
TEST_F(FilesTest, AnUpdateWritesThroughSymbolicLinksAndKeepsThem) {
  const std::string dotfiles = folder_.Folder("dotfiles");
  const std::string program = folder_.Folder("program");
  const struct {
    const char* what;
    std::string target;  // as the link holds it
    std::string file;    // the file it names, "" for none
    bool written;
  } cases[] = {
      {"absolute", dotfiles + "/zopra.ini", dotfiles + "/zopra.ini", true},
      {"relative", "../dotfiles/zopra.ini", dotfiles + "/zopra.ini", true},
      {"dangling: the file is made", "../dotfiles/new.ini", dotfiles + "/new.ini", true},
      {"to another link", "chained", dotfiles + "/zopra.ini", true},
      {"to a folder", dotfiles, "", false},
      {"to a FIFO", At("fifo"), "", false},
      {"a loop", "zopra.ini", "", false},
  };
  std::filesystem::create_symlink(dotfiles + "/zopra.ini", program + "/chained");
  for (const auto& c : cases) {
    const std::string link = program + "/zopra.ini";
    std::filesystem::remove(link);
    std::filesystem::remove(dotfiles + "/new.ini");
    testing::WriteBytes(dotfiles + "/zopra.ini", "old\n", 0600);
    std::filesystem::create_symlink(c.target, link);
    EXPECT_EQ(UpdateFile(link, [](std::string text) { return text + "new\n"; }), c.written)
        << c.what;
    EXPECT_EQ(std::filesystem::read_symlink(link), c.target) << c.what;
    if (c.written) {
      EXPECT_EQ(testing::ReadBytes(c.file), c.file.ends_with("new.ini") ? "new\n" : "old\nnew\n")
          << c.what;
      if (!c.file.ends_with("new.ini")) {
        EXPECT_EQ(testing::Mode(c.file), 0600) << c.what;
      }
    } else {
      EXPECT_EQ(testing::ReadBytes(dotfiles + "/zopra.ini"), "old\n") << c.what;
    }
  }
  // Nothing but the links and the files they name: no temporary file left.
  const auto count = [](const std::string& folder) {
    return std::distance(std::filesystem::directory_iterator(folder), {});
  };
  EXPECT_EQ(count(program), 2);
  EXPECT_EQ(count(dotfiles), 1);
}

TEST_F(FilesTest, AnUpdateGivesUpOnALockAnotherProcessKeeps) {
  const std::string path = At("zopra.ini");
  testing::WriteBytes(path, "old\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Any process that can read the folder can lock it.
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_SH);
    ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(UpdateFile(path, [](std::string) { return "new\n"; }, 300));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(testing::ReadBytes(path), "old\n");
  ::kill(holder, SIGKILL);
  testing::Wait(holder);
  EXPECT_TRUE(UpdateFile(path, [](std::string) { return "new\n"; }, 300));
  EXPECT_EQ(testing::ReadBytes(path), "new\n");
}

TEST(Paths, CleanPathTakesOutEmptyDotAndDotDotParts) {
  testing::TempFolder folder;
  const std::string real = folder.Folder("real/deep");
  const std::string link = folder / "link";
  std::filesystem::create_symlink(real, link);
  const struct {
    std::string path, clean;
  } cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/home//me/", "/home/me"},
      {"/home/./me/.", "/home/me"},
      {"/home/x/../me", "/home/me"},
      {"/../..", "/"},
      {"/home/me/music /", "/home/me/music "},
      {"/a/\xff\n/b", "/a/\xff\n/b"},
      {"", ""},
      {"a/./b//", "a/b"},
      {"a/../../b", "../b"},
      // Up from a link: to the parent of where it leads, as opening would.
      {link + "/..", folder / "real"},
      {link + "/sub/..", link},
      {folder / "real/deep/../deep", real},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.clean) << c.path;
}

TEST(Paths, JoinTrimAndParent) {
  EXPECT_EQ(Join("/", "a"), "/a");
  EXPECT_EQ(Join("/m", "a"), "/m/a");
  EXPECT_EQ(TrimSeparator("/m//"), "/m");
  EXPECT_EQ(TrimSeparator("/"), "/");
  EXPECT_EQ(Parent("/m/n"), "/m");
  EXPECT_EQ(Parent("/m"), "/");
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
}  // namespace zopra::platform::files
