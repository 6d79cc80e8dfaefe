/*
 * Checks the shell text rendered for conversions by comparing it literally; no shell or tool is
 * run. A request goes through BuildEncode or BuildDecode to a list of FileConversion, which
 * RenderSh turns, with a ShSetting, into a script or a refusal. Sh does that last step and fails
 * the test on a refusal, and Section cuts one block out of the script. Plan works on the same list
 * before rendering: it reorders it in place and marks clashing targets through the failure field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jobs/Jobs.h"
#include "jobs/ShWriter.h"

namespace zopra::jobs {
namespace {

// Stands in for the look at a path during building. Giving the path back unchanged keeps the disk
// out of it, so the expected scripts hold exactly the paths of the request.
std::string Same(const std::string& path) { return path; }

// 5 + 89 + 2 + 31 = 127 characters, ending in blanks that must survive as part of one argument.
const std::string kHelloBlock = "Hello" + std::string(89, ' ') + "17" + std::string(31, ' ');
// The values go by position, and most are strings, so two swapped ones would still compile. The
// encode test finds the first again in the cd line, the second as state and the 3 as pool.
const ShSetting kEncoderFolder{
    "/opt/mp3", "/state/zopra", "enc-1", "temp-enc.log", "/music/mp3", "encode", "encoder", 3, "", ""};

// The two files differ in their second field: the empty one gets no tagging step, the one with
// kHelloBlock does. Rate position 8 appears in the scripts as -br 128000.
EncodeRequest LinuxEncode() {
  EncodeRequest request;
  request.encoderPath = "/opt/mp3/l3enc";
  request.destination = "/music/mp3";
  request.homeDir = "/opt/zopra/";
  request.folder = "/music/wav";
  request.files = {{"Song.wav", ""}, {"Another Song.wav", kHelloBlock}};
  request.ratePosition = 8;
  request.hq = request.crc = request.autoDelete = true;
  return request;
}

std::string Sh(const std::vector<FileConversion>& conversions,
               const ShSetting& setting = kEncoderFolder) {
  const Rendering rendering = RenderSh(conversions, setting);
  EXPECT_EQ(rendering.refusal, "");
  return rendering.script;
}

// Between single quotes a POSIX shell takes every character as it is except the quote itself,
// which is written by closing the literal, adding \' and opening it again. Empty text still needs
// its two quotes, or the argument would vanish.
TEST(ShQuote, MakesOneLiteralWordOfAnyText) {
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$HOME `id` $(id) \\ \" ; & | < > ( ) % ! * ? [ ] ~ #",
       "'$HOME `id` $(id) \\ \" ; & | < > ( ) % ! * ? [ ] ~ #'"},
      {"line\nbreak", "'line\nbreak'"},
      {"\xff\xfe", "'\xff\xfe'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShQuote(c.text), c.quoted) << c.text;
}

// The part of |script| from |from| up to the next empty line.
std::string Section(const std::string& script, const std::string& from) {
  const auto start = script.find(from);
  // substr would throw on npos; this text makes the comparison fail and name what was not found.
  if (start == std::string::npos) return "(" + from + " is missing)";
  // The + 1 keeps the newline of the last line and drops the empty one. Without an empty line,
  // npos + 1 wraps to 0 and the count to a huge value, so for a start above 0 the rest of the
  // script is taken.
  return script.substr(start, script.find("\n\n", start) + 1 - start);
}

// A failing step leaves the function with its own status, so rm is reached only when the tool and
// the rename have both succeeded. The closing return 0 makes the group succeed whatever rm gave.
TEST(ShWriter, EncodeGroupsGuardEveryStepAfterTheTool) {
  const std::string script = Sh(BuildEncode(LinuxEncode(), Same));
  EXPECT_EQ(Section(script, "zopra_file_1()"),
            "zopra_file_1() {\n"
            "  zopra_out=$zopra_temp/1.mp3\n"
            "  zopra_target='/music/mp3/Song.mp3'\n"
            "  zopra_tool './l3enc' '/music/wav/Song.wav' \"$zopra_out\" -br 128000 -hq -crc "
            "|| return\n"
            "  zopra_rename '/music/mp3/Song.mp3' || return\n"
            "  rm -f -- '/music/wav/Song.wav'\n"
            "  return 0\n"
            "}\n"
            "zopra_next 1 '/music/wav/Song.wav'\n");
  // The tagging status is saved at once, because the [ tests overwrite $?. It is judged only after
  // the rename, so a result that could not be tagged still gets its name while its source is kept.
  // The -h test is there for a dangling link, which -e reports as missing.
  EXPECT_EQ(
      Section(script, "zopra_file_2()"),
      "zopra_file_2() {\n"
      "  zopra_out=$zopra_temp/2.mp3\n"
      // A tagged result takes its name only once it is tagged.
      "  zopra_target=\n"
      "  zopra_tool './l3enc' '/music/wav/Another Song.wav' \"$zopra_out\" -br 128000 -hq "
      "-crc || return\n"
      "  zopra_inside || return\n"
      "  ZOPRA_JOB=1 ZOPRA_TARGET='/music/mp3/Another Song.mp3' '/opt/zopra/zopra' '\"2.mp3\" " +
          kHelloBlock +
          "'\n"
          "  zopra_tagging=$?\n"
          "  zopra_moved=\n  [ -e 2.mp3 ] || [ -h 2.mp3 ] || zopra_moved=1\n"
          "  zopra_rename '/music/mp3/Another Song.mp3' \"$zopra_moved\" || return\n"
          "  [ \"$zopra_tagging\" -eq 0 ] || { zopra_untagged \"$zopra_tagging\"; return 1; }\n"
          "  rm -f -- '/music/wav/Another Song.wav'\n"
          "  return 0\n"
          "}\n"
          "zopra_next 2 '/music/wav/Another Song.wav'\n");
  // Each file starts right after its own lines, in the order given, with its
  // source for the log; the job ends after the last.
  EXPECT_LT(script.find("zopra_setup \"$@\"\n"), script.find("zopra_file_1()"));
  // find gives npos, the largest value, for missing text, so a missing right side would pass; the
  // Section check above has already shown that this one exists.
  EXPECT_LT(script.find("zopra_next 1 "), script.find("zopra_file_2()"));
  EXPECT_EQ(script.substr(script.size() - 15), "\n\nzopra_finish\n");
  // The leading newline ties the match to the start of a line. A failed cd must end the script,
  // since './l3enc' is relative to that folder.
  EXPECT_NE(script.find("\ncd -- '/opt/mp3' || exit 1\n"), std::string::npos);
  EXPECT_NE(script.find("\npool=3\n"), std::string::npos);
  EXPECT_NE(script.find("\nstate='/state/zopra'\n"), std::string::npos);
}

// Nothing follows the rename, so no return 0 is needed: the group succeeds exactly when the tool
// and the rename do.
TEST(ShWriter, DecodeGroupRenamesOnlyAfterTheTool) {
  DecodeRequest request;
  request.decoderPath = "/opt/mp3/decoder";
  request.destination = "/music/Wave Out";
  request.folder = "/music/tunes";
  request.files = {"My Favourite Track.mp3"};
  request.formatPosition = 2;
  request.resynch = true;
  EXPECT_EQ(Section(Sh(BuildDecode(request, Same)), "zopra_file_1()"),
            "zopra_file_1() {\n"
            "  zopra_out=$zopra_temp/1.aiff\n"
            "  zopra_target='/music/Wave Out/My Favourite Track.aiff'\n"
            "  zopra_tool './decoder' '/music/tunes/My Favourite Track.mp3' \"$zopra_out\" -aif "
            "-sa || return\n"
            "  zopra_rename '/music/Wave Out/My Favourite Track.aiff' || return\n"
            "}\n"
            "zopra_next 1 '/music/tunes/My Favourite Track.mp3'\n");
}

TEST(ShWriter, AFileThatMustNotRunFailsWithItsReasonAndRunsNothing) {
  std::vector<FileConversion> conversions = BuildEncode(LinuxEncode(), Same);
  conversions[1].failure = "another selected file has the same target name";
  EXPECT_EQ(Section(Sh(conversions), "zopra_file_2()"),
            "zopra_file_2() {\n"
            "  zopra_failed 'another selected file has the same target name'\n"
            "  return 1\n"
            "}\n"
            "zopra_next 2 '/music/wav/Another Song.wav'\n");
}

// The tagging argument puts the file name between double quotes, which a quote in the name would
// break. The numbered name 1.mp3 stands there instead, and the real one travels in ZOPRA_TARGET.
TEST(ShWriter, TagsAResultBeforeItsRenameByANameThatHoldsNoQuote) {
  EncodeRequest request = LinuxEncode();
  request.files = {{"Say \"Hi\".wav", kHelloBlock}};
  request.autoDelete = false;
  const std::string script = Sh(BuildEncode(request, Same));
  const std::string expected =
      "  zopra_inside || return\n  ZOPRA_JOB=1 ZOPRA_TARGET='/music/mp3/Say \"Hi\".mp3' "
      "'/opt/zopra/zopra' '\"1.mp3\" " + kHelloBlock +
      "'\n  zopra_tagging=$?\n  zopra_moved=\n  [ -e 1.mp3 ] || [ -h 1.mp3 ] || zopra_moved=1\n"
      "  zopra_rename '/music/mp3/Say \"Hi\".mp3' \"$zopra_moved\"";
  EXPECT_NE(script.find(expected), std::string::npos) << script;
}

// Both lists hold conversion.index, which counts from 1 in selection order and stays with a file
// when Plan moves it. Sizes 10, 30 and 20 thus start as 2, 3, 1. A failing file keeps its place in
// the order.
TEST(Plan, StartsTheLongestFirstAndFailsTheLaterOfTwoWithOneTarget) {
  const struct {
    std::vector<std::pair<std::string, std::uint64_t>> files;  // name, size
    std::vector<std::size_t> order;                            // indexes as started
    std::vector<std::size_t> failing;
  } cases[] = {
      {{{"a.wav", 10}, {"b.wav", 30}, {"c.wav", 20}}, {2, 3, 1}, {}},
      // Equal sizes keep the selection's order.
      {{{"a.wav", 5}, {"b.wav", 5}, {"c.wav", 9}}, {3, 1, 2}, {}},
      // Names that differ only by case give one target; the earlier one wins
      // even when the later one is longer and starts first.
      {{{"x.wav", 1}, {"x.WAV", 50}, {"y.wav", 2}}, {2, 3, 1}, {2}},
      {{{"x.wav", 4}, {"x.WAV", 4}, {"x.Wav", 4}}, {1, 2, 3}, {2, 3}},
      // Every extension after the last dot gives way to mp3, whatever its length.
      {{{"Song.flac", 8}, {"Song.wav", 2}, {"Song.x.opus", 1}}, {1, 2, 3}, {2}},
  };
  for (const auto& c : cases) {
    EncodeRequest request = LinuxEncode();
    request.files.clear();
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& [name, size] : c.files) {
      request.files.push_back({name, ""});
      sizes["/music/wav/" + name] = size;
    }
    // The look-up is asked for the full path, so the map is keyed by folder and name; an unknown
    // path would silently get size 0.
    std::vector<FileConversion> conversions = BuildEncode(request, [&](const std::string& path) {
      return PathLook{path, sizes[path]};
    });
    Plan(conversions);
    std::vector<std::size_t> order, failing;
    for (const FileConversion& conversion : conversions) {
      const std::string& name = c.files[conversion.index - 1].first;
      // Only the last extension goes: Song.x.opus becomes Song.x.mp3 and does not clash with
      // Song.mp3.
      EXPECT_EQ(conversion.targetName, name.substr(0, name.rfind('.')) + ".mp3");
      order.push_back(conversion.index);
      if (!conversion.failure.empty()) failing.push_back(conversion.index);
    }
    // Failures were gathered in start order, while the cases list them ascending.
    std::sort(failing.begin(), failing.end());
    EXPECT_EQ(order, c.order) << c.files[0].first;
    EXPECT_EQ(failing, c.failing) << c.files[0].first;
  }
}

TEST(ShWriter, RefusesANulItCannotCarry) {
  EncodeRequest request = LinuxEncode();
  // The length 8 keeps the bytes behind the NUL, where a plain literal would end at "nul".
  // RenderSh is called directly because Sh expects no refusal.
  request.files = {{std::string("nul\0.wav", 8), ""}};
  const Rendering rendering = RenderSh(BuildEncode(request, Same), kEncoderFolder);
  EXPECT_EQ(rendering.script, "");
  EXPECT_NE(rendering.refusal.find("NUL"), std::string::npos);
}

}  // namespace
}  // namespace zopra::jobs
