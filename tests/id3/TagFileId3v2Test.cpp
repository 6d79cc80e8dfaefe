// WriteTag with the ID3v2 tag: where it goes, what it keeps, and what is left
// when a step fails. Real files in a fresh folder; failures come through the
// system-call seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "id3/SystemCalls.h"
#include "platform/WorkFolders.h"
#include "tests/support/TestSupport.h"

namespace zopra::id3 {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
using testing::ReadBytes;

// Audio stand-in: an MPEG frame header, then bytes that differ from place to
// place, so that a stray or shifted write shows.
std::string Audio(std::size_t size) {
  std::string bytes = "\xFF\xFB\x90\x64"s;
  for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>((i * 37 + 11) % 251);
  return bytes;
}

const std::string kOldBlock = "TAG" + std::string(124, 'o') + '\x2a';

ID3Tag Tag(const std::string& path) {
  return {path, "L'été indien", "São Paulo, 1984", "日本語", "✓", 17, "1984"};
}

// The ID3v1 block that WriteTag leaves at the end, over an old one or not.
std::string NewBlock(const ID3Tag& tag) { return TagBlock(tag); }

const v2::Frame kPicture{"APIC", 0, "\0image/png\0\3\0\x89PNG\xFF\xE0"s};
const v2::Frame kTrack{"TRCK", 0, "\0" "3/12"s};

// A version 2.3 frame of fewer than 256 bytes.
std::string Frame23(const std::string& id, const std::string& data) {
  return id + "\0\0\0"s + static_cast<char>(data.size()) + "\0\0"s + data;
}

// A tag as lame leaves it: version 2.3, its own two frames, padding.
std::string LameTag(std::size_t padding) {
  const std::string body = Frame23("TSSE", "\0LAME 3.100"s) + Frame23("TLEN", "\0" "1000"s);
  const std::size_t size = body.size() + padding;
  return "ID3\x03\0\0\0\0"s + static_cast<char>(size >> 7) + static_cast<char>(size & 0x7F) +
         body + std::string(padding, '\0');
}
const std::vector<v2::Frame> kLameFrames = {{"TSSE", 0, "\0LAME 3.100"s},
                                            {"TLEN", 0, "\0" "1000"s}};

// A file taken apart: the tag at its start, the bytes after it, and the
// ID3v1 block at its end when there is one.
struct Parts {
  std::string tag, audio, block;
};
Parts Split(const std::string& file) {
  Parts parts;
  const std::size_t tag = v2::TagLength(file).value_or(0);
  const bool block = file.size() >= tag + 128 && file.compare(file.size() - 128, 3, "TAG") == 0;
  parts.tag = file.substr(0, tag);
  parts.audio = file.substr(tag, file.size() - tag - (block ? 128 : 0));
  if (block) parts.block = file.substr(file.size() - 128);
  return parts;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Puts the system's own calls back after a test replaced some.
class SeamTest : public ::testing::Test {
 protected:
  ~SeamTest() override { Calls() = saved_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  testing::TempFolder dir_;
  SystemCalls saved_ = Calls();
};

using TagFileId3v2 = SeamTest;

// A file to tag: the tag it begins with, the frames of it that stay and the
// version its new tag has (a 2.3 tag stays 2.3).
struct Tagged {
  const char* what;
  std::string tag;
  std::vector<v2::Frame> kept;
  int version = 4;
};

// The frames of the new tag, read in the layout of 2.4 as ReadFrames gives
// them.
std::vector<v2::Frame> Expected(const ID3Tag& tag, const std::vector<v2::Frame>& kept,
                                int version) {
  if (version == 4) return v2::Replace(v2::OwnFrames(tag), kept);
  return v2::To24(v2::Replace(v2::OwnFrames(tag, TagVersion::V23), kept, TagVersion::V23));
}

// What every writing leaves, in place or anew: the own frames before the
// kept ones, the audio as it was and the new ID3v1 block. Gives the parts.
Parts ExpectTagged(const std::string& path, const Tagged& c, const std::string& audio) {
  const Parts after = Split(ReadBytes(path));
  EXPECT_EQ(after.tag.substr(0, 4), "ID3"s + static_cast<char>(c.version)) << c.what;
  EXPECT_EQ(v2::ReadFrames(after.tag), Expected(Tag(path), c.kept, c.version)) << c.what;
  EXPECT_TRUE(after.audio == audio) << c.what;
  EXPECT_EQ(after.block, NewBlock(Tag(path))) << c.what;
  return after;
}

TEST_F(TagFileId3v2, WritesTheTagInPlaceWhenTheTagThereHasRoom) {
  const std::string earlier =
      v2::Render(v2::Replace(v2::OwnFrames({"", "Old", "Old", "Old", "Old", 3, "1970"}),
                             {kPicture, kTrack}),
                 1200);
  const Tagged cases[] = {
      {"a fresh encoder tag with room for the largest fields", LameTag(v2::kLargestOwnFrames),
       kLameFrames, 3},
      {"a tag of an earlier tagging", earlier, {kPicture, kTrack}},
  };
  const std::string audio = Audio(5000);
  for (const auto& c : cases) {
    for (const std::string& oldBlock : {std::string(), kOldBlock}) {
      const std::string path = dir_.File("a.mp3", c.tag + audio + oldBlock);
      const ino_t inode = Inode(path);
      ASSERT_TRUE(WriteTag(Tag(path))) << c.what;
      const Parts after = ExpectTagged(path, c, audio);
      EXPECT_EQ(Inode(path), inode) << c.what;
      EXPECT_EQ(after.tag.size(), c.tag.size()) << c.what;
    }
  }
}

TEST_F(TagFileId3v2, WritesTheFileAnewWithRoomToSpareWhenTheTagThereHasNone) {
  const std::string full = v2::Render({kPicture, kTrack}, v2::RenderedLength({kPicture, kTrack}));
  const Tagged cases[] = {
      {"audio from the first byte", "", {}},
      {"a tag without padding", full, {kPicture, kTrack}},
      {"a fresh encoder tag with too little padding", LameTag(20), kLameFrames, 3},
  };
  const std::string audio = Audio(70000);
  for (const auto& c : cases) {
    for (const std::string& oldBlock : {std::string(), kOldBlock}) {
      const std::string path = dir_.File("a.mp3", c.tag + audio + oldBlock);
      const ino_t inode = Inode(path);
      ASSERT_TRUE(WriteTag(Tag(path))) << c.what;
      ExpectTagged(path, c, audio);
      EXPECT_NE(Inode(path), inode) << c.what;
      EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"}) << c.what;

      // The next tagging, with every field at its largest, fits in place.
      ID3Tag largest = Tag(path);
      std::string wide;
      for (int i = 0; i < 30; ++i) wide += "\xF0\x9D\x84\x9E";
      largest.Title = largest.Artist = largest.Album = largest.Comment = wide;
      largest.Year = wide.substr(0, 16);
      const ino_t rewritten = Inode(path);
      ASSERT_TRUE(WriteTag(largest)) << c.what;
      EXPECT_EQ(Inode(path), rewritten) << c.what;
      EXPECT_EQ(v2::ReadFrames(Split(ReadBytes(path)).tag), Expected(largest, c.kept, c.version))
          << c.what;
    }
  }
}

TEST_F(TagFileId3v2, TheNewFileKeepsOwnerModeAttributesAndAccessTime) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the file another owner needs root";
  const std::string path = dir_.File("a.mp3", Audio(3000), 0640);
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(setxattr(path.c_str(), "user.zopra", "kept", 4, 0), 0);
  const struct timespec times[2] = {{978307200, 5}, {978307200, 5}};  // 2001
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::time_t before = std::time(nullptr);

  ASSERT_TRUE(WriteTag(Tag(path)));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_atim.tv_sec, 978307200);
  // The contents changed, so the modification time says so, as in place.
  EXPECT_GE(st.st_mtim.tv_sec, before);
  char value[8] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.zopra", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

// A user who may not give the new file the old one's group: the members of
// the group it gets can do no more with it than anyone could with the old.
TEST_F(TagFileId3v2, TheNewFileOfAGroupTheUserIsNotInGivesThatGroupNoMore) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of a group the user is not in needs root to make";
  const struct {
    mode_t before, after;
  } cases[] = {{0640, 0600}, {0664, 0644}, {0666, 0666}, {02750, 0700}};
  for (const auto& c : cases) {
    testing::TempFolder folder;
    const std::string path = folder.File("a.mp3", Audio(3000), static_cast<int>(c.before));
    const testing::User user = testing::OrdinaryUser(folder.Path());
    if (user.uid == 0 || user.gid == 0) GTEST_SKIP() << "needs an ordinary user";
    // A group the user is not in: root's.
    ASSERT_EQ(lchown(path.c_str(), user.uid, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    ASSERT_EQ(testing::RunAs(user, [&] { return WriteTag(Tag(path)) ? 0 : 1; }), 0) << c.before;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, user.gid) << std::oct << c.before;
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST_F(TagFileId3v2, RewritesALinkedFileAtItsTargetAndSplitsAHardLink) {
  const std::string audio = Audio(3000);
  const std::string target = dir_.Folder("store") + "/song.mp3";
  testing::WriteBytes(target, audio);
  const std::string link = dir_ / "link.mp3";
  fs::create_symlink("store/song.mp3", link);
  const std::string hard = dir_ / "hard.mp3";
  fs::create_hard_link(target, hard);

  ASSERT_TRUE(WriteTag(Tag(link)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "store/song.mp3");
  EXPECT_EQ(Split(ReadBytes(target)).audio, audio);
  EXPECT_EQ(Split(ReadBytes(target)).block, NewBlock(Tag(link)));
  EXPECT_EQ(fs::directory_iterator(dir_ / "store")->path().filename(), "song.mp3");
  // The other name keeps the file as it was.
  EXPECT_EQ(ReadBytes(hard), audio);
}

TEST_F(TagFileId3v2, LeavesTheStartAsItIsWhereNoTagIsCarriedOver) {
  std::string noSync = Audio(3000);
  noSync[0] = 'R';
  const std::string v22 = "ID3\x02\0\0\0\0\0\x0A" "TT2\0\0\x04\0abc"s;
  const std::string reaching = "ID3\x04\0\0\0\0\x0C\x00"s + std::string(1536, '\0');
  ID3Tag blank = Tag("");
  blank.Title = blank.Artist = blank.Album = blank.Year = blank.Comment = "";
  blank.Genre = -1;
  const struct {
    const char* what;
    std::string start;
    bool id3v2;
    ID3Tag tag;
  } cases[] = {
      {"neither a tag nor audio", noSync, true, Tag("")},
      {"a version 2.2 tag", v22 + Audio(3000), true, Tag("")},
      {"a tag that reaches into the block's place", reaching.substr(0, 1000), true, Tag("")},
      {"turned off, before audio", Audio(3000), false, Tag("")},
      {"turned off, before a tag", LameTag(600) + Audio(3000), false, Tag("")},
      {"nothing to write and no tag", Audio(3000), true, blank},
  };
  for (const auto& c : cases) {
    ID3Tag tag = c.tag;
    tag.Path = dir_.File("a.mp3", c.start + kOldBlock);
    ASSERT_TRUE(WriteTag(tag, c.id3v2)) << c.what;
    const std::string after = ReadBytes(tag.Path);
    EXPECT_TRUE(after.substr(0, after.size() - 128) == c.start) << c.what;
    EXPECT_EQ(after.substr(after.size() - 128), NewBlock(tag)) << c.what;
  }
}

// |bytes| unsynchronised: a zero after each 0xFF.
std::string Unsynchronised(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    out += c;
    if (c == '\xFF') out += '\0';
  }
  return out;
}

// |tag| with its header's size |more| bytes larger, or its footer flag set.
std::string Claiming(std::string tag, std::size_t more, std::uint8_t flags = 0) {
  const std::size_t size = v2::TagLength(tag).value() - v2::kHeaderLength + more;
  tag[5] = static_cast<char>(tag[5] | flags);
  for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<char>(size >> (21 - 7 * i) & 0x7F);
  return tag;
}

// What mutagen reads of the ID3v2 tag alone: version, size and title.
std::string Mutagen(const std::string& path) {
  return testing::Output(
      "/usr/bin/python3 -c 'import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1], "
      "load_v1=False); print(t.version, t.size, t[\"TIT2\"].text[0])' " +
      testing::Quote(path) + " 2>&1");
}

TEST_F(TagFileId3v2, ATagHeaderClaimingMoreThanTheTagHoldsLeavesTheRestAlone) {
  const v2::Frame stale{"TXXX", v2::kDiscardOnTagChange, "\0stale\0"s + std::string(700, 'x')};
  const std::vector<v2::Frame> two = {kTrack, kPicture};
  const std::size_t twoLength = v2::RenderedLength(two);
  const std::string frames23 = Frame23("TRCK", kTrack.data) + Frame23("APIC", kPicture.data);
  const std::string unsynced23 = "ID3\x03\0\x80\0\0"s + static_cast<char>(0) +
                                 static_cast<char>(Unsynchronised(frames23).size() + 20) +
                                 Unsynchronised(frames23) + std::string(20, '\0');
  const std::string footed = v2::Render({kTrack}, v2::RenderedLength({kTrack}));
  const struct {
    const char* what;
    std::string tag;   // as the file begins with it, before the audio
    std::size_t real;  // the bytes that are truly the tag's
    std::vector<v2::Frame> kept;
    bool inPlace;
    int version = 4;
  } cases[] = {
      // The picture's data holds a frame sync too; only the padding counts.
      {"frames, padding, then audio the size takes in",
       Claiming(v2::Render(two, twoLength + 26), 3000), twoLength, two, false},
      {"the same with room in the frames read",
       Claiming(v2::Render({stale, kTrack}, 1000), 3000),
       v2::RenderedLength({stale, kTrack}),
       {kTrack},
       true},
      {"a 2.3 tag unsynchronised", Claiming(unsynced23, 3000), 10 + Unsynchronised(frames23).size(),
       two, false, 3},
      {"a footer flag without a footer",
       Claiming(v2::Render({kTrack}, 900), 0, 0x10),
       900,
       {kTrack},
       true},
      {"a footer",
       Claiming(footed, 0, 0x10) + "3DI\x04\0\x10"s + footed.substr(6, 4),
       footed.size() + 10,
       {kTrack},
       false},
      {"a frame sync in frame data and nothing but padding after", v2::Render(two, 900), 900, two,
       true},
  };
  const std::string audio = Audio(5000);
  for (const auto& c : cases) {
    const std::string path = dir_.File("a.mp3", c.tag + audio);
    const ino_t inode = Inode(path);
    ASSERT_TRUE(WriteTag(Tag(path))) << c.what;
    const std::string after = ReadBytes(path);
    const std::size_t length = v2::TagLength(after).value_or(0);
    EXPECT_EQ(v2::ReadFrames(after.substr(0, length)), Expected(Tag(path), c.kept, c.version))
        << c.what;
    // Every byte after the true tag stays, the header's claim or not.
    EXPECT_TRUE(after.substr(length, after.size() - length - 128) == (c.tag + audio).substr(c.real))
        << c.what;
    EXPECT_EQ(after.substr(after.size() - 128), NewBlock(Tag(path))) << c.what;
    EXPECT_EQ(Inode(path) == inode, c.inPlace) << c.what;
    if (c.inPlace) {
      EXPECT_EQ(length, c.real) << c.what;
    }
    EXPECT_EQ(Mutagen(path), "(2, " + std::to_string(c.version) + ", 0) " +
                                 std::to_string(length) + " L'été indien\n")
        << c.what;
  }
}

// Copies named as runs' among other entries, in folders of each mode.
TEST_F(TagFileId3v2, RemovesTheCopiesOfEndedRunsBeforeWritingAFileAnew) {
  const std::string self = platform::workfolders::ProcessRecord();
  ASSERT_FALSE(self.empty());
  const std::string pid = self.substr(0, self.find(' '));
  const std::string start = self.substr(self.find(' ') + 1);
  const std::string live = ".zopra-tag-" + pid + "-" + start + "-999";
  // This process under a start time that is not its own, and an id no
  // process can have.
  const std::string ended =
      ".zopra-tag-" + pid + "-" + std::to_string(std::stoull(start) + 1) + "-7";
  const std::string never = ".zopra-tag-4194305-1-0";
  const std::map<std::string, std::string> others = {
      {live, "live"},
      {".zopra-tag-" + pid + "-1", "two parts"},
      {".zopra-tag-4194305-1-0-0", "four parts"},
      {".zopra-tag-4194305-1-x", "not digits"},
      {"zopra-tag-4194305-1-0", "not hidden"},
      {".zopra-tag-4194305-2-0", "<link>victim"},
      {".zopra-tag-4194305-3-0", "<dir>"},
      {".zopra-tag-4194305-4-0", "another account's"},
      {"victim", "kept"},
  };
  const struct {
    mode_t mode;
    bool swept;
  } cases[] = {{0700, true}, {0755, true}, {01777, true}, {0777, false}, {0775, false}};
  for (const auto& c : cases) {
    testing::TempFolder folder;
    ASSERT_EQ(chmod(folder.Path().c_str(), c.mode), 0);
    std::map<std::string, std::string> kept = others;
    for (const auto& [name, what] : others) {
      if (what.starts_with("<link>")) {
        fs::create_symlink(what.substr(6), folder / name);
      } else if (what == "<dir>") {
        folder.Folder(name);
      } else {
        folder.File(name, what);
      }
    }
    if (geteuid() == 0) {
      ASSERT_EQ(lchown((folder / ".zopra-tag-4194305-4-0").c_str(), 1234, 1234), 0);
    } else {
      kept.erase(".zopra-tag-4194305-4-0");
      fs::remove(folder / ".zopra-tag-4194305-4-0");
    }
    for (const std::string& name : {ended, never}) folder.File(name, "a whole copy");
    if (!c.swept) kept[ended] = kept[never] = "a whole copy";

    const std::string path = folder.File("a.mp3", Audio(3000));
    ASSERT_TRUE(WriteTag(Tag(path))) << std::oct << c.mode;
    // Not testing::Tree: it names a link by its target.
    std::map<std::string, std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      const std::string name = entry.path().filename();
      left[name] = entry.is_symlink()     ? "<link>" + fs::read_symlink(entry).string()
                   : entry.is_directory() ? "<dir>"
                                          : ReadBytes(entry.path());
    }
    EXPECT_EQ(left.erase("a.mp3"), 1u);
    EXPECT_EQ(left, kept) << std::oct << c.mode;
  }
}

int failingCall = 0;  // which call of the kind fails, counting from 1
int callCount = 0;
int Fail(int error) {
  errno = error;
  return -1;
}
int FailingRename(int a, const char* b, int c, const char* d) {
  return ++callCount == failingCall ? Fail(EACCES) : ::renameat(a, b, c, d);
}
int FailingFsync(int fd) { return ++callCount == failingCall ? Fail(EIO) : ::fsync(fd); }
ssize_t FailingCopy(int a, loff_t* b, int c, loff_t* d, std::size_t e, unsigned f) {
  return ++callCount == failingCall ? Fail(ENOSPC) : ::copy_file_range(a, b, c, d, e, f);
}

TEST_F(TagFileId3v2, WritesTheBlockAloneWhenTheNewFileCannotTakeTheOldOnesPlace) {
  const struct {
    const char* what;
    void (*fail)(SystemCalls&);
    const char* problem;
  } cases[] = {
      {"the rename", [](SystemCalls& c) { c.renameat = FailingRename; },
       "its ID3v2 tag could not be written: permission denied"},
      {"the flush to disk", [](SystemCalls& c) { c.fsync = FailingFsync; },
       "its ID3v2 tag could not be written: the disk could not be read or written"},
      {"the copy (a full disk)", [](SystemCalls& c) { c.copyFileRange = FailingCopy; },
       "its ID3v2 tag could not be written: the disk is full"},
  };
  const std::string before = Audio(3000);
  for (const auto& c : cases) {
    for (const std::string& oldBlock : {std::string(), kOldBlock}) {
      const std::string path = dir_.File("a.mp3", before + oldBlock);
      Calls() = saved_;
      c.fail(Calls());
      callCount = 0;
      failingCall = 1;
      EXPECT_EQ(WriteTagProblem(Tag(path)), c.problem) << c.what;
      EXPECT_EQ(ReadBytes(path), before + NewBlock(Tag(path))) << c.what;
      EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"}) << c.what;
    }
  }
}

// Another writer's data, appended between WriteTag's length check and its
// own append.
std::string otherPath;
const std::string kOther = "another writer's bytes";
void AppendOther() {
  const int other = open(otherPath.c_str(), O_WRONLY | O_APPEND);
  if (other < 0) return;
  if (::write(other, kOther.data(), kOther.size()) < 0) ADD_FAILURE() << "no other writer";
  close(other);
}
ssize_t WriteAfterAnother(int fd, const void* bytes, std::size_t count) {
  if (callCount++ == 0) AppendOther();
  return ::write(fd, bytes, count);
}
// Writes 50 bytes, then fails as a full disk or the size limit would; with
// |interleave|, another writer appends between the two.
int failure = 0;
bool interleave = false;
ssize_t WritePartly(int fd, const void* bytes, std::size_t count) {
  if (callCount++ == 0) return ::write(fd, bytes, std::min<std::size_t>(count, 50));
  if (interleave) AppendOther();
  return Fail(failure);
}

using TagFileAppend = SeamTest;

TEST_F(TagFileAppend, KeepsWhatAnotherWriterAppendedMeanwhile) {
  const std::string before = Audio(300);
  otherPath = dir_.File("a.mp3", before);
  Calls().write = WriteAfterAnother;
  callCount = 0;
  ASSERT_TRUE(WriteTag(Tag(otherPath), false));
  EXPECT_EQ(ReadBytes(otherPath), before + kOther + NewBlock(Tag(otherPath)));
}

TEST_F(TagFileAppend, CutsAnAppendThatFailedPartWayBackOff) {
  // Without a tag in front, then with one that has room and is written
  // after the block.
  std::string plain = Audio(300);
  plain[0] = 'R';
  const std::string block = NewBlock(Tag(""));
  const struct {
    const char* what;
    int error;
    bool interleave;
    std::string after;
  } cases[] = {
      {"a full disk", ENOSPC, false, ""},
      {"the file size limit", EFBIG, false, ""},
      // Cutting back would take the other writer's bytes too.
      {"another writer after the part", ENOSPC, true, block.substr(0, 50) + kOther},
  };
  for (const auto& c : cases) {
    for (const std::string& before : {plain, LameTag(600) + Audio(300)}) {
      otherPath = dir_.File("a.mp3", before);
      Calls().write = WritePartly;
      callCount = 0;
      failure = c.error;
      interleave = c.interleave;
      EXPECT_FALSE(WriteTag(Tag(otherPath))) << c.what;
      EXPECT_TRUE(ReadBytes(otherPath) == before + c.after) << c.what;
    }
  }
}

TEST_F(TagFileAppend, FailsWithoutBeingKilledAtTheFileSizeLimit) {
  const std::string before = Audio(300);
  const std::string path = dir_.File("a.mp3", before);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit limit = {before.size() + 50, before.size() + 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteTag(Tag(path), false) ? 3 : 4);
  }
  EXPECT_EQ(testing::Wait(child), 4) << "128 + 25 is SIGXFSZ";
  EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
}  // namespace zopra::id3
