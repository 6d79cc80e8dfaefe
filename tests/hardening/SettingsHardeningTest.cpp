/*
 * Checks that the settings file survives killed writers, damaged contents, odd values and shared
 * folders. Most tests call the reader and writer in this process: settings start from
 * StartupValues, go through EntriesOf to profile::Write, come back through Read and are compared
 * as the tuples Fields makes. Lines and Keeps judge what a write may change in the text itself.
 * The two fixtures near the end copy the real program into a temporary folder and start it in tag
 * mode, so they judge by exit status, log and the files on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/Files.h"
#include "platform/Profile.h"
#include "shell/Settings.h"
#include "tests/hardening/HardeningSupport.h"
#include "tests/support/TestSupport.h"

namespace zopra::shell {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::Wait;
using testing::WriteBytes;
namespace profile = platform::profile;

// The start-up values take their four folder entries from this path, so a test that finds it in
// EncLastPath, EncDestination, DecLastPath or DecDestination knows that the file gave no value
// there.
constexpr const char* kRoot = "/media/root";

// Copies the fifteen stored settings into a tuple, so that one EXPECT_EQ compares them together. A
// setting left out here would go unchecked in the tests that compare whole settings.
auto Fields(const Settings& s) {
  return std::make_tuple(s.EncoderPath, s.EncLastPath, s.EncDestination, s.DecoderPath,
                         s.DecLastPath, s.DecDestination, s.LoadMode, s.DeleteWatch, s.Mono, s.CRC,
                         s.HQ, s.AutoDelete, s.Resynch, s.Ignore, s.LastTab);
}

// The values are given by position, so their order must follow ControlState and not the order of
// the entries in the file: HQ stands before CRC here.
ControlState ControlsOf(const Settings& s) {
  return {s.EncLastPath, s.DecLastPath, s.Mono,   s.HQ,     s.CRC,
          s.AutoDelete,  s.Resynch,     s.Ignore, s.LastTab};
}

// SettingsEntries takes stored settings and the state of the controls. Both come from the same |s|
// here, so an entry has the same value whichever of the two it is taken from.
std::vector<profile::Entry> EntriesOf(const Settings& s) {
  return SettingsEntries(s, ControlsOf(s));
}

// Reading changes only what the file gives, so an entry that is missing or never reached shows up
// as its start-up value.
Settings Read(const std::string& file) {
  Settings settings = StartupValues(kRoot);
  ReadSettings(file, settings);
  return settings;
}

// The seed fixes the bytes, since the standard defines the sequence of mt19937, so a failure
// repeats in the next run. NUL bytes, line breaks and equals signs may all turn up among them.
std::string Garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// Lines as the reader sees them: CR LF, LF CR, CR and LF each end one.
std::vector<std::string> Lines(const std::string& text) {
  // A break at the very end adds no empty line, but an empty line between two breaks counts:
  // "a\r\n\r\nb" gives "a", "" and "b", and "a\n" gives just "a".
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a break makes the search return npos; the minimum turns that into the
    // end of the text.
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
    // Takes the second half of a two-character break. It has to differ from the first, because
    // "\n\n" is two breaks while "\r\n" is one.
    if (at < text.size() && text[at] != text[end] && (text[at] == '\r' || text[at] == '\n')) ++at;
  }
  return lines;
}

// Whether |after| still holds, in their order, all lines of |before| that are
// not one of the fifteen entries: writing may change those, nothing else.
bool Keeps(const std::string& after, const std::string& before) {
  // The names come from the entries that are really written, so this check follows any change to
  // them.
  std::vector<std::string> keys;
  for (const auto& entry : EntriesOf(StartupValues(kRoot))) keys.push_back(entry.key);
  // Finds the key as the reader would, without regard to case or to blanks around it: " mono =1"
  // counts as the entry Mono. The section is not looked at, so such a line is passed over under
  // any head.
  const auto written = [&](const std::string& line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::string key = line.substr(0, equals);
    // For a key of blanks alone this erases the whole string; the next search then gives npos, and
    // npos + 1 is 0, which is harmless on an empty string.
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    for (const auto& name : keys) {
      if (strcasecmp(name.c_str(), key.c_str()) == 0) return true;
    }
    return false;
  };
  const auto now = Lines(after);
  // |next| only moves forward, which is what makes the order count. With "a", "b", "a" before and
  // "a", "x", "b" after, the second "a" is looked for behind "b" and not found.
  std::size_t next = 0;
  for (const std::string& line : Lines(before)) {
    if (written(line)) continue;
    while (next < now.size() && now[next] != line) ++next;
    if (next == now.size()) return false;
    // Steps past the line just matched, so that a line that stood there twice must still be there
    // twice.
    ++next;
  }
  return true;
}

// Two runs' settings that differ in every entry and in the file's length.
Settings LongRun() {
  Settings s = StartupValues(kRoot);
  // The longest of these paths has 11 + 200 + 6 = 217 characters, below the 254 a value is cut to
  // when it is read, so they come back whole.
  s.EncoderPath = "/opt/tools/" + std::string(200, 'e') + "/l3enc";
  s.EncLastPath = "/home/me/" + std::string(200, 'w');
  s.EncDestination = "/home/me/" + std::string(200, 'm');
  s.DecoderPath = "/opt/tools/" + std::string(200, 'd') + "/l3dec";
  s.DecLastPath = "/home/me/" + std::string(200, 'p');
  s.DecDestination = "/home/me/" + std::string(200, 'o');
  // Each number differs from its start-up value, so a reading that stopped early could not pass
  // for this run.
  s.LoadMode = 2, s.DeleteWatch = 0, s.Mono = 1, s.CRC = 0, s.HQ = 0, s.AutoDelete = 1;
  s.Resynch = 0, s.Ignore = 0, s.LastTab = 3;
  return s;
}

// Only the tools differ from the start-up values. The file comes out far shorter than the one from
// LongRun(), so a new text laid over the old one without cutting it would show.
Settings ShortRun() {
  Settings s = StartupValues(kRoot);
  s.EncoderPath = "/e";
  s.DecoderPath = "/d";
  return s;
}

// A child rewrites the file without pause, switching between two contents, and is killed after a
// random delay. Whatever the moment, the file must hold one of the two contents byte for byte,
// which an overwrite in place could not promise.
TEST(SettingsWrite, AWriterKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  const auto longEntries = EntriesOf(LongRun());
  const auto shortEntries = EntriesOf(ShortRun());
  ASSERT_TRUE(profile::Write(file, longEntries));
  const std::string longFile = ReadBytes(file);
  ASSERT_TRUE(profile::Write(file, shortEntries));
  const std::string shortFile = ReadBytes(file);
  ASSERT_TRUE(profile::Write(file, longEntries));
  // The rounds compare with these two texts, so writing the same entries must give the same bytes
  // again, even over the shorter file.
  ASSERT_EQ(ReadBytes(file), longFile);

  std::mt19937 random(1234);
  int sawLong = 0, sawShort = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    // The child must never come back into the test, so its loop has no end but the kill.
    if (writer == 0) {
      for (;;) {
        profile::Write(file, shortEntries);
        profile::Write(file, longEntries);
      }
    }
    // Waits between 0 and 7999 microseconds. The seed fixes the delays, though not where in a
    // write the kill falls.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    kill(writer, SIGKILL);
    // Wait gives 128 plus the signal number, here 137. Any other status would mean that the writer
    // ended by itself, and the round would prove nothing.
    ASSERT_EQ(Wait(writer), 128 + SIGKILL);

    const std::string now = ReadBytes(file);
    ASSERT_TRUE(now == longFile || now == shortFile)
        << "round " << round << ": " << now.size() << " bytes";
    const Settings read = Read(file);
    EXPECT_EQ(Fields(read), Fields(now == longFile ? LongRun() : ShortRun()));
    // The conditional names one of the two counters itself, so the increment goes to that counter.
    ++(now == longFile ? sawLong : sawShort);
  }
  // Both contents turned up, so the kills fell between and inside writes.
  EXPECT_GT(sawLong, 0);
  EXPECT_GT(sawShort, 0);
  // A killed writer may leave its hidden temporary file; nothing else appears.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    if (name == kSettingsFileName) continue;
    // With position 0 rfind can match only at the start of the name, so this asks whether the name
    // begins with a dot, the settings file's name and another dot.
    EXPECT_EQ(name.rfind(std::string(".") + kSettingsFileName + ".", 0), 0u) << name;
  }
}

// Files a user's editor, a disk fault or another program could leave.
struct BadFile {
  const char* what;
  std::string contents;
  Settings expected;
};

// Pairs contents with the settings that reading them must give. |with| changes a copy of the
// start-up values, so a case names only the entries its file really sets.
std::vector<BadFile> BadFiles() {
  const Settings startup = StartupValues(kRoot);
  auto with = [&](auto change) {
    Settings s = startup;
    change(s);
    return s;
  };
  // The number in each filler line makes the lines differ, so Keeps() notices one that is lost or
  // moved. The loop stops with the first line that takes the text to 10 MiB or beyond.
  std::string filler;
  for (int line = 0; filler.size() < 10 * 1024 * 1024; ++line) {
    filler += "; filler line " + std::to_string(line) + " without an entry\n";
  }
  // Bytes that are not UTF-8 come through in a value unchanged, and a value of 10 MB is cut to its
  // first 254 characters. "[Locations" without its bracket opens no section, so the EncoderPath
  // below it is not taken, while HQ=0 above it is.
  return {
      {"binary garbage", Garbage(64 * 1024, 1), startup},
      {"entries among NUL bytes and invalid UTF-8",
       Garbage(4096, 2) + "\n[Options]\nMono=1\n" + std::string(100, '\0') + "\n\xff\xfe\xc3\n" +
           "[Locations]\nEncoderPath=/opt/\xff/l3enc\n",
       with([](Settings& s) {
         s.Mono = 1;
         s.EncoderPath = "/opt/\xff/l3enc";
       })},
      {"10 MB of lines before the entries",
       filler + "[Options]\nHQ=0\n[Locations]\nDecoderPath=/opt/l3dec\n", with([](Settings& s) {
         s.HQ = 0;
         s.DecoderPath = "/opt/l3dec";
       })},
      {"a value of 10 MB", "[Locations]\nEncLastPath=" + std::string(10 * 1024 * 1024, 'v') + "\n",
       with([](Settings& s) { s.EncLastPath = std::string(254, 'v'); })},
      {"lines without an equals sign, and a head without its bracket",
       "[Options]\nMono\nMono 1\nMono: 1\nHQ=0\n[Locations\nEncoderPath=/not/in/locations\n",
       with([](Settings& s) { s.HQ = 0; })},
  };
}

TEST(SettingsRead, BadFilesGiveTheirEntriesOrTheStartUpValuesAndStayAsTheyWere) {
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  for (const BadFile& bad : BadFiles()) {
    WriteBytes(file, bad.contents);
    EXPECT_EQ(Fields(Read(file)), Fields(bad.expected)) << bad.what;
    // Compared inside EXPECT_TRUE, so that a failure names the case and does not print 10 MB of
    // text.
    EXPECT_TRUE(ReadBytes(file) == bad.contents) << bad.what;
  }
}

TEST(SettingsWrite, WritingIntoABadFileKeepsEveryByteOfItAndReadsBackWhatWasWritten) {
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  for (const BadFile& bad : BadFiles()) {
    WriteBytes(file, bad.contents);
    // Starts from what the bad file gives, so the other entries are written back with the values
    // just read and only two are new.
    Settings run = Read(file);
    run.EncoderPath = "/opt/new/l3enc";
    run.LastTab = 1;
    ASSERT_TRUE(profile::Write(file, EntriesOf(run))) << bad.what;
    EXPECT_TRUE(Keeps(ReadBytes(file), bad.contents)) << bad.what;
    EXPECT_EQ(Fields(Read(file)), Fields(run)) << bad.what;
  }
}

// Found by fuzzing: an entry added after a last line that ends in a carriage
// return alone was glued onto that line, so the entry was lost and the line's
// own value took it in.
TEST(SettingsWrite, AnEntryAddedAfterALastLineEndingInACarriageReturnIsKept) {
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  // The added entries land behind a last line of the section [Locations], behind one of [Options],
  // and behind a bare section head.
  for (const std::string contents :
       {"[Locations]\r\nEncoderPath=/opt/l3enc\r",
        "[Locations]\r\nEncoderPath=/e\r\n[Options]\r\nMono=1\r", "[Locations]\r"}) {
    WriteBytes(file, contents);
    Settings run = Read(file);
    run.EncoderPath = "/opt/new/l3enc";
    // EncLastPath belongs to [Locations] and LoadMode to [Options], so both sections get an entry
    // that was not there.
    run.EncLastPath = "/home/me/wav";
    run.LoadMode = 2;
    ASSERT_TRUE(profile::Write(file, EntriesOf(run)));
    EXPECT_EQ(Fields(Read(file)), Fields(run)) << contents;
  }
}

// Blanks and tabs are skipped even inside a number, so "1\t2" is 12. Halves go to the even
// neighbour: 2.5 gives 2, and 32767.5 would give 32768, one more than sixteen bits hold. Text that
// is no number counts as 0 and does not stop the reading.
TEST(SettingsRead, NumbersAreRoundedAndOneOutsideSixteenBitsStopsTheReading) {
  const struct {
    const char* text;
    std::optional<std::int16_t> loadMode;  // nullopt: the reading stops at LoadMode
  } cases[] = {
      {"1e9", std::nullopt},
      {"32767.5", std::nullopt},
      {"-40000", std::nullopt},
      {" 7 ", 7},
      {"1\t2", 12},
      {"\t-\t3\t", -3},
      {"-0.5", 0},
      {"2.5", 2},
      {"abc", 0},
      {"", 0},
      {"-32768", -32768},
  };
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  for (const auto& c : cases) {
    WriteBytes(file, std::string("[Locations]\nEncoderPath=/e\n[Options]\nLoadMode=") + c.text +
                         "\nDeleteWatch=0\nLastTab=2\n");
    const Settings read = Read(file);
    EXPECT_EQ(read.EncoderPath, "/e") << c.text;  // read before the numbers
    EXPECT_EQ(read.LoadMode, c.loadMode.value_or(1)) << '"' << c.text << '"';
    // DeleteWatch and LastTab stand behind LoadMode in the file. Once the reading has stopped
    // there they keep their start-up values 1 and 0 and not the file's 0 and 2.
    EXPECT_EQ(read.DeleteWatch, c.loadMode ? 0 : 1) << c.text;
    EXPECT_EQ(read.LastTab, c.loadMode ? 2 : 0) << c.text;
  }
}

// |text| with each LF made |ending| and |mark| in front.
std::string Styled(const std::string& text, const std::string& ending, const std::string& mark) {
  std::string styled = mark;
  for (const char c : text) styled += c == '\n' ? ending : std::string(1, c);
  return styled;
}

// Editors write byte-order marks and any of the four line breaks; reading
// must find the sections and writing must add no second one.
TEST(SettingsWrite, AFileWithAMarkOrAnyLineBreakIsReadAndWrittenInItsOwnStyle) {
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  const std::string before = "[Locations]\nEncoderPath=/e\n[Options]\nMono=1\n";
  // Missing entries go behind the last line of their own section in the usual order, and lines
  // already there do not move: Mono stays first in [Options] although LoadMode normally comes
  // before it.
  const std::string after =
      "[Locations]\nEncoderPath=/e\nEncLastPath=/media/root\nEncDestination=/media/root\n"
      "DecoderPath=\nDecLastPath=/media/root\nDecDestination=/media/root\n[Options]\nMono=1\n"
      "LoadMode=1\nDeleteWatch=1\nCRC=1\nHQ=1\nAutoDelete=0\nResynch=1\nIgnore=1\nLastTab=2\n";
  for (const char* ending : {"\n", "\r\n", "\r", "\n\r"}) {
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
      WriteBytes(file, Styled(before, ending, mark));
      Settings run = Read(file);
      EXPECT_EQ(run.EncoderPath, "/e");
      EXPECT_EQ(run.Mono, 1);
      run.LastTab = 2;
      ASSERT_TRUE(profile::Write(file, EntriesOf(run)));
      // Comparing whole files shows that the mark stays in front, that no section is doubled and
      // that added lines end as the file's own lines do.
      EXPECT_EQ(ReadBytes(file), Styled(after, ending, mark));
    }
  }
}

// Folders as the panels and the picker give them, made on disk.
TEST(SettingsWrite, FoldersReadBackAsTheyWereGivenAndOneWithALineBreakIsNotWritten) {
  TempFolder folder;
  const std::string file = folder / kSettingsFileName;
  const std::string earlier = folder.Folder("earlier");
  // The doubled, dot and dot-dot case names a folder "sub" that is not made here, so its path must
  // be worked out without finding that folder on disk.
  const struct {
    const char* what;
    std::string given;
    std::string read;  // "" for the earlier value
  } cases[] = {
      {"a trailing blank", folder.Folder("music "), folder / "music "},
      {"a leading blank", folder.Folder(" lead"), folder / " lead"},
      {"a tab at the end", folder.Folder("tab\t"), folder / "tab\t"},
      {"enclosing quotes", folder.Folder("\"quoted\""), folder / "\"quoted\""},
      {"doubled, dot and dot-dot parts", folder.Path() + "//music /./sub/..", folder / "music "},
      {"a line break", folder.Folder("two\nlines"), ""},
      {"a line break and a section head", folder.Path() + "/x\r\n[Options]\r\nMono=1", ""},
  };
  for (const auto& c : cases) {
    Settings run = StartupValues(kRoot);
    // Written first, so that a refused folder has an earlier value to leave in place. DecLastPath
    // keeps it throughout and shows that the neighbouring entries are not touched.
    run.EncLastPath = run.EncDestination = run.DecLastPath = run.DecDestination = earlier;
    ASSERT_TRUE(profile::Write(file, EntriesOf(run)));
    run.EncLastPath = run.EncDestination = c.given;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(profile::Write(file, EntriesOf(run))) << c.what;
    const std::string said = ::testing::internal::GetCapturedStderr();
    const Settings read = Read(file);
    const std::string expected = c.read.empty() ? earlier : c.read;
    EXPECT_EQ(read.EncLastPath, expected) << c.what;
    EXPECT_EQ(read.EncDestination, expected) << c.what;
    EXPECT_EQ(read.DecLastPath, earlier) << c.what;
    // The last case carries "[Options]" and "Mono=1" in its folder name; written as it stands it
    // would switch Mono on.
    EXPECT_EQ(read.Mono, 0) << c.what;
    if (c.read.empty()) {
      EXPECT_NE(said.find("EncLastPath not written"), std::string::npos) << said;
      EXPECT_NE(said.find("EncDestination not written"), std::string::npos) << said;
      // Two section heads and fifteen entries make 17 lines; a value broken over two lines would
      // make more.
      EXPECT_EQ(Lines(ReadBytes(file)).size(), 17u) << c.what;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

// The real program in tag mode, as the encode script starts it, copied into
// a folder of its own.
class SettingsProgram : public ::testing::Test {
 protected:
  // The settings lie beside the program, so each test works on a copy of its own. The 200 bytes of
  // the MP3 grow to 328 with the 128-byte block.
  void SetUp() override {
    binary_ = hardening::CopyProgram(program_);
    WriteBytes(mp3_, std::string(200, 'a'));
  }
  int Tag() {
    return hardening::RunWithTimeout(
        30, {binary_, "\"" + mp3_ + "\" " + hardening::FieldBlock("Title")}, log_);
  }
  // Both tools name the program itself, a file that is sure to exist, so start-up finds no tool
  // missing and reports nothing.
  std::string Tools() const {
    return "[Locations]\nEncoderPath=" + binary_ + "\nDecoderPath=" + binary_ + "\n";
  }

  // Has to stay the first member: the paths below are built from it as they are initialised.
  TempFolder root_;
  std::string program_ = root_.Folder("program");
  std::string mp3_ = root_ / "song.mp3";
  std::string log_ = root_ / "log";
  std::string binary_;
};

TEST_F(SettingsProgram, ALinkedSettingsFileIsWrittenThroughTheLink) {
  const std::string target = root_.Folder("dotfiles") + "/zopra.ini";
  WriteBytes(target, "; kept\n" + Tools());
  std::filesystem::create_symlink("../dotfiles/zopra.ini", program_ + "/" + kSettingsFileName);
  ASSERT_EQ(Tag(), 0) << ReadBytes(log_);
  // Renaming a new file over the link would have left an ordinary file here and the old text in
  // the target.
  EXPECT_EQ(std::filesystem::read_symlink(program_ + "/" + kSettingsFileName),
            "../dotfiles/zopra.ini");
  const std::string written = ReadBytes(target);
  EXPECT_EQ(written.rfind("; kept\n" + Tools(), 0), 0u) << written;
  EXPECT_EQ(Lines(written).size(), 18u) << written;  // the comment, two heads, 15 entries
  // Counts the entries of the target's folder: a temporary file left there would make it more than
  // one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ / "dotfiles"), {}), 1);
  EXPECT_EQ(std::filesystem::file_size(mp3_), 328u);
}

TEST_F(SettingsProgram, ALockAnotherProcessKeepsHoldsTagModeUpAFewSecondsAndNoMore) {
  const std::string ini = program_ + "/" + kSettingsFileName;
  WriteBytes(ini, Tools());
  // The holder writes a byte once it has the lock, and the test reads that byte before it starts
  // the program, so the program cannot get there first.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Reading the folder is all it takes to lock it.
    flock(open(program_.c_str(), O_RDONLY | O_DIRECTORY), LOCK_SH);
    (void)!write(ready[1], "x", 1);
    // The lock lasts as long as the holder does, until the kill below.
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(Tag(), 0) << ReadBytes(log_);  // timeout(1) would give 124
  kill(holder, SIGKILL);
  Wait(holder);
  // The settings could not be saved, so the file is as it was, yet the MP3 below still gets its
  // block.
  EXPECT_EQ(ReadBytes(ini), Tools());
  EXPECT_NE(ReadBytes(log_).find(ini + " not written: another process has kept " + program_ +
                                 "/ locked for 3 seconds"),
            std::string::npos)
      << ReadBytes(log_);
  EXPECT_EQ(std::filesystem::file_size(mp3_), 328u);
}

// A system-wide install, whose user "nobody" keeps the settings in a shared
// XDG_CONFIG_HOME (as /tmp is) where root stands for another account.
class SharedConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second account: run as root";
    // The ordinary user must be able to pass through this folder to reach the program, the music
    // and the shared folder.
    chmod(root_.Path().c_str(), 0755);
    binary_ = hardening::CopyProgram(root_.Folder("install"));
    WriteBytes(root_ / "install/" + kSettingsFileName, Tools());
    // Anyone may create files here, and the sticky bit keeps users from removing or renaming what
    // belongs to others.
    chmod(shared_.c_str(), 01777);
    root_.Folder("music");
    WriteBytes(mp3_, std::string(200, 'a'));
    user_ = testing::OrdinaryUser(root_ / "music");
    // Children inherit the umask. With 0 it takes no permission away, so the modes checked at the
    // end are those the program asked for itself.
    umask_ = umask(0);  // the worst a user can choose
  }
  void TearDown() override { umask(umask_); }

  // setpriv drops to the user's ids and env points XDG_CONFIG_HOME at the shared folder. The log
  // is opened before that, still as root, so the user needs no right to write it.
  int TagAsUser() {
    return hardening::RunWithTimeout(
        30,
        {"setpriv", "--reuid=" + std::to_string(user_.uid), "--regid=" + std::to_string(user_.gid),
         "--clear-groups", "env", "XDG_CONFIG_HOME=" + shared_, binary_,
         "\"" + mp3_ + "\" " + hardening::FieldBlock("Title")},
        log_);
  }
  std::string Tools() const {
    return "[Locations]\nEncoderPath=" + binary_ + "\nDecoderPath=" + binary_ + "\n";
  }

  TempFolder root_;
  std::string shared_ = root_.Folder("shared");
  std::string folder_ = shared_ + "/zopra";
  std::string ini_ = folder_ + "/" + kSettingsFileName;
  std::string mp3_ = root_ / "music/song.mp3";
  std::string log_ = root_ / "log";
  std::string binary_;
  testing::User user_{};
  mode_t umask_ = 0;
};

TEST_F(SharedConfigFolder, AnotherAccountsOrAnOpenSettingsFileIsLeftAloneAndTheUsersOwnIsMade) {
  const std::string others =
      "can be written to by other accounts, which could choose the programs Zopra runs. Zopra "
      "starts with its default settings and saves none there. Make it yours alone (chmod go-w) "
      "and try again.";
  const struct {
    const char* what;
    int folderMode;
    bool folderTheirs;
    int fileMode;
    bool fileTheirs;
    std::string said;
  } cases[] = {
      {"their open folder and file", 0777, true, 0666, true,
       "The folder\n" + folder_ +
           "\nwhere Zopra keeps your settings belongs to another account. Settings are kept only "
           "in a folder of your own: Zopra starts with its default settings and saves none "
           "there."},
      {"their file in the user's folder", 0755, false, 0644, true,
       "The settings file\n" + ini_ +
           "\nbelongs to another account. Settings are kept only in a file of your own: Zopra "
           "starts with its default settings and saves none there."},
      {"the user's folder open to all", 0777, false, 0644, false,
       "The folder\n" + folder_ + "\nwhere Zopra keeps your settings " + others},
      {"the user's file open to all", 0755, false, 0666, false,
       "The settings file\n" + ini_ + "\n" + others},
  };
  // A tool path chosen by someone else. It must neither be used nor be overwritten.
  const std::string planted = "[Locations]\nEncoderPath=/tmp/theirs\n";
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    WriteBytes(ini_, planted, c.fileMode);
    // Modes and owners are set once the contents are in place, and a chmod states the mode
    // whatever the umask made of the new folder.
    chmod(folder_.c_str(), static_cast<mode_t>(c.folderMode));
    const testing::User root{0, 0};
    const testing::User folderOwner = c.folderTheirs ? root : user_;
    const testing::User fileOwner = c.fileTheirs ? root : user_;
    ASSERT_EQ(chown(folder_.c_str(), folderOwner.uid, folderOwner.gid), 0);
    ASSERT_EQ(chown(ini_.c_str(), fileOwner.uid, fileOwner.gid), 0);
    // The runs append to the log, so it is emptied for the comparison with the one expected
    // message.
    WriteBytes(log_, "");

    ASSERT_EQ(TagAsUser(), 0) << c.what << "\n" << ReadBytes(log_);
    EXPECT_EQ(ReadBytes(log_), "zopra: " + c.said + "\n") << c.what;
    EXPECT_EQ(testing::Tree(folder_),
              (std::map<std::string, std::string>{{kSettingsFileName, planted}}))
        << c.what;
    struct stat st {};
    ASSERT_EQ(stat(ini_.c_str(), &st), 0);
    // A file replaced by renaming would belong to the user who ran the program, so owner and mode
    // show that the very same file is still there.
    EXPECT_EQ(st.st_uid, fileOwner.uid) << c.what;
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.fileMode)) << c.what;
    EXPECT_EQ(std::filesystem::file_size(mp3_), 328u) << c.what;  // tag mode goes on
    // Takes the block off again. A file that already ends in a block keeps its 328 bytes when
    // tagged, so the next case could not tell whether anything was done.
    WriteBytes(mp3_, std::string(200, 'a'));
  }
  // The user's own first start there copies the shipped file, writable by no one else.
  std::filesystem::remove_all(folder_);
  WriteBytes(log_, "");
  ASSERT_EQ(TagAsUser(), 0) << ReadBytes(log_);
  EXPECT_EQ(ReadBytes(log_), "");
  // The shipped settings open the new file unchanged, and the entries they lack follow behind
  // them.
  EXPECT_EQ(ReadBytes(ini_).rfind(Tools(), 0), 0u) << ReadBytes(ini_);
  EXPECT_EQ(testing::Mode(folder_), 0755);
  EXPECT_EQ(testing::Mode(ini_), 0644);
}

}  // namespace
}  // namespace zopra::shell
