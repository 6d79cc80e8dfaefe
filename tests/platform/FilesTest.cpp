/*
 * Runs the file and path helpers against real files, links, FIFOs and child processes in a
 * temporary folder. The fixture lays out one entry of each kind, and the tests then check reading,
 * replacing and updating, including what stays in the folder afterwards. Updates are tried under
 * the conditions that make them hard: many writers at once, leftovers of killed ones, symbolic
 * links, and a lock that is not given up. The remaining tests cover the reuse of subfolders seen
 * by a file read, the name order with its sorted list, and the cleaning of paths.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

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

  // Declared before dir_, whose initializer calls folder_.Path(): members are initialized in the
  // order of their declaration.
  testing::TempFolder folder_;
  std::filesystem::path dir_ = folder_.Path();
};

TEST_F(FilesTest, OrdinaryFileIsARegularFileThatIsNotHidden) {
  const struct {
    const char* name;
    bool ordinary;
  } cases[] = {{"plain", true}, {"link", true},   {".hidden", false}, {"fifo", false},
               {"folder", false}, {"missing", false}};
  // The check follows links, so "link" counts as the plain file it leads to, while ".hidden" is
  // ruled out by its name alone.
  for (const auto& c : cases) EXPECT_EQ(IsOrdinaryFile(At(c.name)), c.ordinary) << c.name;
  EXPECT_FALSE(IsOrdinaryFile("/dev/null"));
  EXPECT_FALSE(IsOrdinaryFile(""));
}

TEST_F(FilesTest, ReplaceFileNeverLeavesAPartAndRefusesWhatIsNotAFile) {
  // "new" becomes the sixth entry beside the five from SetUp, which is the count expected at the
  // end. The refused calls must add nothing to it.
  ASSERT_TRUE(ReplaceFile(At("new"), "content"));
  EXPECT_EQ(ReadFile(At("new")), "content");
  EXPECT_FALSE(ReplaceFile(At("fifo"), "x"));
  EXPECT_FALSE(ReplaceFile(At("folder"), "x"));
  EXPECT_FALSE(ReplaceFile(At("nowhere/file"), "x"));
  EXPECT_EQ(ReadFile(At("fifo")), std::nullopt);  // returns at once, no reader blocks
  // Only the files made above remain: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 6);
}

// Each child reads the text, adds one "x" and writes it back. If two of them read the same text,
// one "x" would be lost, so exactly 20 at the end shows that the whole read-change-write runs
// under one lock. The file does not exist at first, so the first child starts from an empty text.
TEST_F(FilesTest, UpdatesFromManyProcessesAreNotLost) {
  const std::string path = At("counter");
  constexpr int kChildren = 20;
  for (int i = 0; i < kChildren; ++i) {
    if (::fork() == 0) {
      // The child leaves through _exit with the result as its status, so it runs neither the
      // fixture's destructors nor the rest of the test program.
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
  // The two names differ only in their suffix: the one with six mixed characters is removed as a
  // leftover, while "bak" stays, since a user may keep such a file.
  std::ofstream(dir_ / ".zopra.ini.Ab3dE9") << "half";
  std::ofstream(dir_ / ".zopra.ini.bak") << "the user's";
  ASSERT_TRUE(UpdateFile(At("zopra.ini"), [](std::string) { return "[Options]\n"; }));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".zopra.ini.Ab3dE9"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".zopra.ini.bak"));
}

// A folder list takes the subfolders a file read saw only while they are
// still what a read of its own would find.
TEST_F(FilesTest, SubfoldersSeenByAFileReadServeOnlyAnUnchangedFolder) {
  namespace fs = std::filesystem;
  enum class After { Nothing, AddSubfolder, AddFile, ReplaceFolder };
  const struct {
    const char* what;
    bool old;  // the folder's time stamp lies well before the read
    After after;
    bool reused;
  } cases[] = {
      {"unchanged old folder", true, After::Nothing, true},
      {"subfolder added after the read", true, After::AddSubfolder, false},
      {"file added after the read", true, After::AddFile, false},
      {"folder replaced by another of the same time", true, After::ReplaceFolder, false},
      {"folder changed just before the read", false, After::Nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path music = dir_ / "music";
    fs::remove_all(music);
    fs::create_directories(music / "Sub");
    std::ofstream(music / "a.wav") << "x";
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Set after the entries are made, because creating them moves the folder's time stamp to now.
    // The cases that are not old keep that fresh stamp.
    if (c.old) fs::last_write_time(music, then);

    SeenFolders seen;
    ASSERT_EQ(MatchingFiles(music.string(), "*.wav", &seen)->size(), 1u);
    // A folder changed just before the read is not recorded at all: a further change could fall on
    // the same time stamp and go unseen.
    ASSERT_EQ(seen.folder.empty(), !c.old);
    if (c.old) {
      ASSERT_EQ(seen.names, (std::vector<std::string>{"Sub"}));
      // No such subfolder exists, so a result of "marker" can only come from seen, and real names
      // only from a new read.
      seen.names = {"marker"};  // tells a reuse from a read
    }
    switch (c.after) {
      case After::Nothing:
        break;
      case After::AddSubfolder:
        fs::create_directories(music / "New");
        break;
      case After::AddFile:
        // The subfolders are the same as before, but a new file also moves the folder's time
        // stamp, so the list is read again and gives "Sub" instead of the marker.
        std::ofstream(music / "b.wav") << "x";
        break;
      case After::ReplaceFolder:
        // Moved aside rather than deleted, so the old folder still exists and the new one cannot
        // be given its inode number. With the time set back to the same value below, the time
        // stamp alone cannot tell the two apart.
        fs::rename(music, dir_ / "gone");
        fs::create_directories(music / "Other");
        fs::last_write_time(music, then);
        break;
    }
    std::vector<std::string> expected{"marker"};
    if (!c.reused) {
      expected = c.after == After::AddSubfolder    ? std::vector<std::string>{"New", "Sub"}
                 : c.after == After::ReplaceFolder ? std::vector<std::string>{"Other"}
                                                   : std::vector<std::string>{"Sub"};
    }
    EXPECT_EQ(Subfolders(music.string(), &seen), expected);
    if (c.reused) {
      // What was seen belongs to one folder: asked about "Sub", the call must return its own empty
      // list and not the marker.
      EXPECT_EQ(Subfolders((music / "Sub").string(), &seen), std::vector<std::string>{})
          << "another folder is read";
    }
    fs::remove_all(dir_ / "gone");
  }
}

// Three steps decide the order: the bytes with ASCII capitals folded to small letters, then the
// length, then the raw bytes. "SONG" and "songs" agree over four folded letters, so the shorter
// comes first. "Song" and "song" tie on both counts, and "S" (0x53) comes before "s" (0x73).
TEST(Names, OrderFoldsAsciiCaseThenTakesTheShorterThenTheBytes) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"a.wav", "B.wav", true},
      {"B.wav", "a.wav", false},
      {"Song", "song", true},  // equal but for case: by bytes, capitals first
      {"song", "Song", false},
      {"song", "song", false},
      {"song", "songs", true},
      {"SONG", "songs", true},
      {"Track 0000000009", "track 0000000010", true},  // decided past eight bytes
      {"Track 00000000", "track 00000000 ", true},     // ends on an eight-byte step
      {"_a", "a", true},                               // '_' sorts before the letters once folded
      {"_", "Z", true},                                // capitals fold to after '_'
      {"\xc3\xa9", "z", false},                        // bytes above 0x7f after ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(NameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Names, ListSortsInNameOrderWhateverTheNamesShare) {
  const std::vector<std::string> sorted{"",
                                        "01 - A",
                                        "01 - a",
                                        "01 - Artist",
                                        "01 - artist - x",
                                        "01 - Artist - Y",
                                        "01 - artist - y",
                                        "01 - Artist - Yz",
                                        "02",
                                        "Track 00000000",
                                        "Track 000000000",
                                        "track 00000001",
                                        "Track 0000000100000000a",
                                        "Track 0000000100000000B",
                                        "zz",
                                        "\xc3\xa9t\xc3\xa9"};
  std::vector<std::string> given = sorted;
  std::reverse(given.begin(), given.end());
  // Breaks up the exact reverse order, so the input is not simply the sorted list read backwards.
  std::swap(given[2], given[9]);
  NameList list;
  for (const auto& name : given) list.Add(name);
  list.Sort();
  ASSERT_EQ(list.size(), sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(list[i], sorted[i]) << i;

  // Many names with long shared starts, against a plain sort by NameLess.
  std::mt19937 random(7);
  // The fixed seed gives the same names on each run. The three starts differ in case or length and
  // the tails come from five characters, which makes long shared prefixes, ties but for case and
  // exact duplicates common.
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) {
    std::string name = i % 3 == 0 ? "Track 0" : i % 3 == 1 ? "track 0" : "Tr";
    const int extra = static_cast<int>(random() % 20);
    for (int j = 0; j < extra; ++j) name += "0aA.-"[random() % 5];
    many.push_back(name);
  }
  NameList big;
  for (const auto& name : many) big.Add(name);
  big.Sort();
  // NameLess calls two names equal only when their bytes are the same, so there is just one sorted
  // order. That is why the two sorts can be compared entry by entry in spite of duplicates.
  std::sort(many.begin(), many.end(),
            [](const std::string& a, const std::string& b) { return NameLess(a, b); });
  ASSERT_EQ(big.size(), many.size());
  for (std::size_t i = 0; i < many.size(); ++i) ASSERT_EQ(big[i], many[i]) << i;
}

// The program folder holds only a link; the file it names lives elsewhere,
// as where dotfiles are kept in one place.
TEST_F(FilesTest, AnUpdateWritesThroughSymbolicLinksAndKeepsThem) {
  // The targets below are resolved as the system does it: "../dotfiles/zopra.ini" starts from the
  // folder of the link, and "chained" takes two steps, through program/chained to
  // dotfiles/zopra.ini. The loop is a link that names itself.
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
    // Removes the link itself and not the file it leads to. new.ini goes as well, so that the
    // dangling case finds no file.
    std::filesystem::remove(link);
    std::filesystem::remove(dotfiles + "/new.ini");
    testing::WriteBytes(dotfiles + "/zopra.ini", "old\n", 0600);
    std::filesystem::create_symlink(c.target, link);
    EXPECT_EQ(UpdateFile(link, [](std::string text) { return text + "new\n"; }), c.written)
        << c.what;
    // The link must still hold the same text. Renaming a new file over the link's own path would
    // put a regular file in its place, and this call would then throw.
    EXPECT_EQ(std::filesystem::read_symlink(link), c.target) << c.what;
    if (c.written) {
      EXPECT_EQ(testing::ReadBytes(c.file), c.file.ends_with("new.ini") ? "new\n" : "old\nnew\n")
          << c.what;
      // new.ini had no earlier file whose mode could be kept, so only the existing file is checked
      // for its 0600.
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
  // Only zopra.ini is left: new.ini from the dangling case was removed at the start of the next
  // one.
  EXPECT_EQ(count(dotfiles), 1);
}

TEST_F(FilesTest, AnUpdateGivesUpOnALockAnotherProcessKeeps) {
  const std::string path = At("zopra.ini");
  testing::WriteBytes(path, "old\n");
  // The child writes a byte once it has called flock, and the read below waits for it. Without
  // this the update could run before the lock is taken and succeed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Any process that can read the folder can lock it.
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_SH);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(UpdateFile(path, [](std::string) { return "new\n"; }, 300));
  // The update has to keep trying for its full 300 ms and not fail at the first refusal. The
  // steady clock is not moved by changes of the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(testing::ReadBytes(path), "old\n");
  ::kill(holder, SIGKILL);
  // The kernel drops the lock when the holder's descriptor is closed at its death. Waiting for the
  // child makes sure that has happened before the second update.
  testing::Wait(holder);
  EXPECT_TRUE(UpdateFile(path, [](std::string) { return "new\n"; }, 300));
  EXPECT_EQ(testing::ReadBytes(path), "new\n");
}

// Absolute paths drop a ".." at the root, while relative ones keep those that have nothing left to
// cancel: in "a/../../b" the first takes out "a" and the second stays, giving "../b". Spaces, line
// breaks and bytes that are not UTF-8 are part of a name and pass unchanged.
TEST(Paths, CleanPathTakesOutEmptyDotAndDotDotParts) {
  testing::TempFolder folder;
  const std::string real = folder.Folder("real/deep");
  const std::string link = folder / "link";
  // The link leads to real/deep, so link/.. is real and not the folder that holds the link. In
  // link/sub/.. the part taken back is "sub", which leaves the link itself unresolved.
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
  // The root is all separator and must survive the trimming, or it would turn into an empty path.
  EXPECT_EQ(TrimSeparator("/"), "/");
  EXPECT_EQ(Parent("/m/n"), "/m");
  EXPECT_EQ(Parent("/m"), "/");
  // The program folder carries its closing separator, unlike the results of Parent and
  // TrimSeparator for any folder but the root.
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
}  // namespace zopra::platform::files
