/*
 * Checks the Windows batch script that RenderCmd writes for the conversions built by BuildEncode
 * and BuildDecode. A conversion writes a temporary file named current, renames it to its final
 * name, may tag it through zopra.exe and may delete its source; guard lines jump to the next label
 * when a step has not worked. Two tests compare whole scripts, and two more strip the guards to
 * see what a changed request does to the job's own lines. The others check how CmdEscape carries
 * awkward text, and that a name it cannot carry leaves the script empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/CmdWriter.h"
#include "jobs/Jobs.h"

namespace zopra::jobs {
namespace {

// Short forms as the system would give them; a path not listed has none.
ShortPathLookup Shorts(std::map<std::string, std::string> table) {
  // The lambda owns the table, so the lookup stays valid after Shorts returns. Keys match exactly,
  // case included, which is why "Song.wav" and "Song.WAV" both have entries below.
  return [table = std::move(table)](const std::string& path) {
    const auto found = table.find(path);
    return found == table.end() ? std::string() : found->second;
  };
}

// 94 characters for title, artist, album and year, then "17 " and 30 blanks of comment: 127 in
// all.
const std::string kHelloBlock = "Hello" + std::string(89, ' ') + "17" + std::string(31, ' ');

// The first file has a short name and no field block, the second a long name and a block. Together
// they show a conversion with and without the tag line and the delete of an old target.
EncodeRequest WorkedEncode() {
  EncodeRequest request;
  request.encoderPath = "C:\\MP3\\L3ENC.EXE";
  request.destination = "D:\\MP3";
  request.homeDir = "C:\\ZOPRA\\";
  request.folder = "C:\\WAV";
  request.files = {{"Song.wav", ""}, {"Another Song.wav", kHelloBlock}};
  // Position 8 gives -br 128000.
  request.ratePosition = 8;
  request.hq = request.crc = request.autoDelete = true;
  return request;
}

// Some entries map to themselves. D:\MP3 is already short, while "No Short.wav" keeps its blank
// and so has to be quoted when written.
ShortPathLookup WorkedEncodeShorts() {
  return Shorts({{"D:\\MP3", "D:\\MP3"},
                 {"D:\\", "D:\\"},
                 {"C:\\WAV\\Song.wav", "C:\\WAV\\SONG.WAV"},
                 {"C:\\WAV\\Song.WAV", "C:\\WAV\\SONG.WAV"},
                 {"C:\\WAV\\Another Song.wav", "C:\\WAV\\ANOTHE~1.WAV"},
                 {"C:\\Song.wav", "C:\\SONG.WAV"},
                 {"C:\\WAV\\ABCDEFGH.WAV", "C:\\WAV\\ABCDEFGH.WAV"},
                 {"C:\\WAV\\ABCDEFGHI.WAV", "C:\\WAV\\ABCDEF~1.WAV"},
                 {"C:\\WAV\\R&B 100%.wav", "C:\\WAV\\R&B100~1.WAV"},
                 {"C:\\WAV\\No Short.wav", "C:\\WAV\\No Short.wav"}});
}

// The destination holds a blank, so its short form goes into the unquoted pieces and the long one
// into the quoted delete. |resynch| gives -sa and |ignore| gives -ign.
DecodeRequest WorkedDecode() {
  DecodeRequest request;
  request.decoderPath = "C:\\MP3\\DECODER.EXE";
  request.destination = "D:\\Wave Out";
  request.folder = "C:\\TUNES";
  request.files = {"My Favourite Track.mp3"};
  request.formatPosition = 0;
  request.resynch = request.ignore = true;
  return request;
}

ShortPathLookup WorkedDecodeShorts() {
  return Shorts({{"D:\\Wave Out", "D:\\WAVEOU~1"},
                 {"D:\\", "D:\\"},
                 {"C:\\TUNES\\My Favourite Track.mp3", "C:\\TUNES\\MYFAVO~1.MP3"},
                 {"C:\\TUNES\\Track.mp3", "C:\\TUNES\\TRACK.MP3"},
                 {"C:\\TUNES\\ABCDEFGH.MP3", "C:\\TUNES\\ABCDEFGH.MP3"},
                 {"C:\\TUNES\\ABCDEFGHI.MP3", "C:\\TUNES\\ABCDEF~1.MP3"},
                 {"C:\\TUNES\\R&B 100% mix.mp3", "C:\\TUNES\\R&B100~1.MP3"}});
}

// A refusal comes with an empty script, so checking it here names the cause before the caller's
// comparison fails.
std::string Cmd(const std::vector<FileConversion>& conversions) {
  const Rendering rendering = RenderCmd(conversions);
  EXPECT_EQ(rendering.refusal, "");
  return rendering.script;
}

// The script without its guard lines: what the job itself asked for.
std::vector<std::string> JobLines(const std::string& script) {
  std::vector<std::string> lines;
  std::istringstream in(script);
  // getline takes the LF, so a line written with CR LF still ends in the CR, which is checked and
  // then removed.
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "no CR LF after: " << line;
    line.pop_back();
    // Guards are known by how they begin. The conditional delete of a leftover current file starts
    // with "if " and is dropped too; a plain del belongs to the job and stays.
    const bool guard = line.rfind("@", 0) == 0 || line.rfind("if ", 0) == 0 ||
                       line.rfind("for ", 0) == 0 || line.rfind(":", 0) == 0;
    if (!guard) lines.push_back(line);
  }
  return lines;
}

TEST(CmdWriter, EncodeWorkedExampleIsTheGivenLinesWithTheirGuards) {
  // A leftover current.mp3 could pass for new output, so it is deleted first and the conversion
  // skipped if it is still there. After the encoder, "errorlevel 1" catches exit codes from 1 up
  // and "not errorlevel 0" the negative ones. The next two lines catch a missing or empty file:
  // %%~zF is its size, with the percent sign doubled as a batch file needs.
  const std::string expected =
      "@setlocal DisableDelayedExpansion\r\n"
      "if exist \"D:\\MP3\\current.mp3\" del \"D:\\MP3\\current.mp3\"\r\n"
      "if exist \"D:\\MP3\\current.mp3\" goto next1\r\n"
      "L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc \r\n"
      "if errorlevel 1 goto next1\r\n"
      "if not errorlevel 0 goto next1\r\n"
      "if not exist \"D:\\MP3\\current.mp3\" goto next1\r\n"
      "for %%F in (\"D:\\MP3\\current.mp3\") do if %%~zF EQU 0 goto next1\r\n"
      "REN D:\\MP3\\current.mp3 \"Song.mp3\"\r\n"
      "if exist \"D:\\MP3\\current.mp3\" goto next1\r\n"
      "if not exist \"D:\\MP3\\Song.mp3\" goto next1\r\n"
      "del C:\\WAV\\SONG.WAV\r\n"
      ":next1\r\n"
      "if exist \"D:\\MP3\\current.mp3\" del \"D:\\MP3\\current.mp3\"\r\n"
      "if exist \"D:\\MP3\\current.mp3\" goto next2\r\n"
      "L3ENC.EXE C:\\WAV\\ANOTHE~1.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc \r\n"
      "if errorlevel 1 goto next2\r\n"
      "if not errorlevel 0 goto next2\r\n"
      "if not exist \"D:\\MP3\\current.mp3\" goto next2\r\n"
      "for %%F in (\"D:\\MP3\\current.mp3\") do if %%~zF EQU 0 goto next2\r\n"
      "del \"D:\\MP3\\Another Song.mp3\"\r\n"
      "REN D:\\MP3\\current.mp3 \"Another Song.mp3\"\r\n"
      "if exist \"D:\\MP3\\current.mp3\" goto next2\r\n"
      "if not exist \"D:\\MP3\\Another Song.mp3\" goto next2\r\n"
      "\"C:\\ZOPRA\\zopra.exe\" \"D:\\MP3\\Another Song.mp3\" " +
      kHelloBlock +
      "\r\n"
      "del C:\\WAV\\ANOTHE~1.WAV\r\n"
      ":next2\r\n";
  // Song.mp3 is not deleted beforehand, so REN fails if that name is taken. current.mp3 then still
  // exists, the guard jumps to next1 and the source stays. In both conversions the source is
  // deleted last, once the final name has been seen to exist.
  EXPECT_EQ(Cmd(BuildEncode(WorkedEncode(), WorkedEncodeShorts(), kWindows)), expected);
}

TEST(CmdWriter, DecodeWorkedExampleIsTheGivenLinesWithTheirGuards) {
  // A decode neither tags nor deletes its source, so nothing after REN depends on it and the
  // guards that follow it in an encode are absent.
  const std::string expected =
      "@setlocal DisableDelayedExpansion\r\n"
      "if exist \"D:\\WAVEOU~1\\Current.wav\" del \"D:\\WAVEOU~1\\Current.wav\"\r\n"
      "if exist \"D:\\WAVEOU~1\\Current.wav\" goto next1\r\n"
      "DECODER.EXE C:\\TUNES\\MYFAVO~1.MP3 D:\\WAVEOU~1\\Current.wav -wav -sa -ign\r\n"
      "if errorlevel 1 goto next1\r\n"
      "if not errorlevel 0 goto next1\r\n"
      "if not exist \"D:\\WAVEOU~1\\Current.wav\" goto next1\r\n"
      "for %%F in (\"D:\\WAVEOU~1\\Current.wav\") do if %%~zF EQU 0 goto next1\r\n"
      "del \"D:\\Wave Out\\My Favourite Track.wav\"\r\n"
      "REN D:\\WAVEOU~1\\Current.wav \"My Favourite Track.wav\"\r\n"
      ":next1\r\n";
  EXPECT_EQ(Cmd(BuildDecode(WorkedDecode(), WorkedDecodeShorts(), kWindows)), expected);
}

// Each case cuts the request to one file, so the expected lines are those of a single conversion.
TEST(CmdWriter, EncodeLinesFollowTheRequest) {
  struct Case {
    const char* what;
    std::function<void(EncodeRequest&)> change;
    std::vector<std::string> lines;
  };
  const std::string rAndB = "R^&B100~1.WAV";
  const Case cases[] = {
      {"a 12-character name gets no old-target delete",
       [](EncodeRequest& r) {
         // 8 + 1 + 3 = 12 characters, the length of a full 8.3 name. From 13 on, an old target is
         // deleted before REN.
         r.files = {{"ABCDEFGH.WAV", ""}};
       },
       {"L3ENC.EXE C:\\WAV\\ABCDEFGH.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"ABCDEFGH.mp3\"", "del C:\\WAV\\ABCDEFGH.WAV"}},
      {"a 13-character name gets one",
       [](EncodeRequest& r) {
         r.files = {{"ABCDEFGHI.WAV", ""}};
         r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\ABCDEF~1.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "del \"D:\\MP3\\ABCDEFGHI.mp3\"", "REN D:\\MP3\\current.mp3 \"ABCDEFGHI.mp3\""}},
      {"no switch: the rate and one blank",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         r.hq = r.crc = r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br 128000 ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\""}},
      {"no rate: -br and two blanks; every switch in order",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         // The rate is empty but the blanks on both sides of it stay.
         r.ratePosition = -1;
         r.mono = true;
         r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br  -dm -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\""}},
      {"a rate position past the table is no rate",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         // Position 10 is the last of the eleven rates, 11 is 320000 and 12 is -vbr 0. Position 15
         // is past them and gives the same empty rate as -1.
         r.ratePosition = 15;
         r.hq = r.crc = r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br  ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\""}},
      {"past the eleven rates come 320000 and the VBR qualities",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         r.ratePosition = 11;
         r.hq = r.crc = r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br 320000 ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\""}},
      {"a VBR quality takes the place of the rate",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         r.ratePosition = 12;
         r.hq = r.crc = r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -vbr 0 ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\""}},
      {"destination at a drive's root: no doubled backslash",
       [](EncodeRequest& r) {
         r.files = {{"Another Song.wav", kHelloBlock}};
         // The root's own backslash serves as the separator, both for current.mp3 and for the
         // final name.
         r.destination = "D:\\";
         r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\ANOTHE~1.WAV D:\\current.mp3 -br 128000 -hq -crc ",
        "del \"D:\\Another Song.mp3\"", "REN D:\\current.mp3 \"Another Song.mp3\"",
        "\"C:\\ZOPRA\\zopra.exe\" \"D:\\Another Song.mp3\" " + kHelloBlock}},
      {"folder at a drive's root",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         r.folder = "C:\\";
       },
       {"L3ENC.EXE C:\\SONG.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\"", "del C:\\SONG.WAV"}},
      {"a missing destination leaves \\current.mp3",
       [](EncodeRequest& r) {
         r.files = {{"Song.wav", ""}};
         // The lookup has no entry for this folder and returns an empty string, so only the
         // separator and the file name are left.
         r.destination = "E:\\Gone";
         r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV \\current.mp3 -br 128000 -hq -crc ",
        "REN \\current.mp3 \"Song.mp3\""}},
      {"a missing source leaves an empty piece between two blanks",
       [](EncodeRequest& r) {
         r.files = {{"Gone.wav", ""}};
         r.autoDelete = false;
       },
       {"L3ENC.EXE  D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"Gone.mp3\""}},
      {"the extension is replaced whatever its case",
       [](EncodeRequest& r) {
         r.files = {{"Song.WAV", ""}};
         r.autoDelete = false;
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\""}},
      {"R&B 100%: every line that holds it is escaped",
       [](EncodeRequest& r) {
         // One name is written two ways: the short path unquoted with a caret before '&', and the
         // long name in quotes with only '%' doubled. The field block is unquoted and gets carets.
         // The name has 12 characters, so no old target is deleted.
         r.files = {{"R&B 100%.wav", "A > B & C" + std::string(118, ' ')}};
       },
       {"L3ENC.EXE C:\\WAV\\" + rAndB + " D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"R&B 100%%.mp3\"",
        "\"C:\\ZOPRA\\zopra.exe\" \"D:\\MP3\\R&B 100%%.mp3\" A ^> B ^& C" + std::string(118, ' '),
        "del C:\\WAV\\" + rAndB}},
      {"a source without a short form is quoted instead",
       [](EncodeRequest& r) {
         r.files = {{"No Short.wav", ""}};
       },
       {"L3ENC.EXE \"C:\\WAV\\No Short.wav\" D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"No Short.mp3\"", "del \"C:\\WAV\\No Short.wav\""}},
      {"the tool's name loses its outer blanks",
       [](EncodeRequest& r) {
         // The tool is written without its folder, and the blanks are trimmed after the folder is
         // taken off; those before L3ENC stand in the middle of the path.
         r.encoderPath = "C:\\MP3\\  L3ENC.EXE ";
         r.files = {{"Song.wav", ""}};
       },
       {"L3ENC.EXE C:\\WAV\\SONG.WAV D:\\MP3\\current.mp3 -br 128000 -hq -crc ",
        "REN D:\\MP3\\current.mp3 \"Song.mp3\"", "del C:\\WAV\\SONG.WAV"}},
  };
  for (const Case& c : cases) {
    EncodeRequest request = WorkedEncode();
    c.change(request);
    EXPECT_EQ(JobLines(Cmd(BuildEncode(request, WorkedEncodeShorts(), kWindows))), c.lines)
        << c.what;
  }
}

TEST(CmdWriter, DecodeLinesFollowTheRequest) {
  struct Case {
    const char* what;
    std::function<void(DecodeRequest&)> change;
    std::vector<std::string> lines;
  };
  // |position| is captured by value because the change runs after formatCase has returned.
  // Extension and switch are passed separately, since aiff goes with -aif and aifc with -aic.
  const auto formatCase = [](int position, const std::string& ext, const std::string& option) {
    return Case{"a format position gives its extension and switch",
                [position](DecodeRequest& r) { r.formatPosition = position; },
                {"DECODER.EXE C:\\TUNES\\MYFAVO~1.MP3 D:\\WAVEOU~1\\Current." + ext + " " + option +
                     " -sa -ign",
                 "del \"D:\\Wave Out\\My Favourite Track." + ext + "\"",
                 "REN D:\\WAVEOU~1\\Current." + ext + " \"My Favourite Track." + ext + "\""}};
  };
  const Case cases[] = {
      formatCase(0, "wav", "-wav"),
      formatCase(1, "snd", "-snd"),
      formatCase(2, "aiff", "-aif"),
      formatCase(3, "aifc", "-aic"),
      {"neither box: the format switch ends the line",
       [](DecodeRequest& r) { r.resynch = r.ignore = false; },
       {"DECODER.EXE C:\\TUNES\\MYFAVO~1.MP3 D:\\WAVEOU~1\\Current.wav -wav",
        "del \"D:\\Wave Out\\My Favourite Track.wav\"",
        "REN D:\\WAVEOU~1\\Current.wav \"My Favourite Track.wav\""}},
      {"no format: Current. and one blank, then two blanks before -sa",
       [](DecodeRequest& r) {
         r.files = {"Track.mp3"};
         r.formatPosition = -1;
         r.ignore = false;
       },
       {"DECODER.EXE C:\\TUNES\\TRACK.MP3 D:\\WAVEOU~1\\Current.  -sa",
        "REN D:\\WAVEOU~1\\Current. \"Track.\""}},
      {"no format and no box: the line ends in one blank",
       [](DecodeRequest& r) {
         r.files = {"Track.mp3"};
         r.formatPosition = -1;
         // A box brings its own leading blank, so without one only the blank before the empty
         // format switch is left.
         r.resynch = r.ignore = false;
       },
       {"DECODER.EXE C:\\TUNES\\TRACK.MP3 D:\\WAVEOU~1\\Current. ",
        "REN D:\\WAVEOU~1\\Current. \"Track.\""}},
      {"12 characters: no old-target delete; 13: one",
       [](DecodeRequest& r) {
         r.files = {"ABCDEFGH.MP3", "ABCDEFGHI.MP3"};
       },
       {"DECODER.EXE C:\\TUNES\\ABCDEFGH.MP3 D:\\WAVEOU~1\\Current.wav -wav -sa -ign",
        "REN D:\\WAVEOU~1\\Current.wav \"ABCDEFGH.wav\"",
        "DECODER.EXE C:\\TUNES\\ABCDEF~1.MP3 D:\\WAVEOU~1\\Current.wav -wav -sa -ign",
        "del \"D:\\Wave Out\\ABCDEFGHI.wav\"", "REN D:\\WAVEOU~1\\Current.wav \"ABCDEFGHI.wav\""}},
      {"destination at a drive's root",
       [](DecodeRequest& r) {
         r.files = {"Track.mp3"};
         r.destination = "D:\\";
       },
       {"DECODER.EXE C:\\TUNES\\TRACK.MP3 D:\\Current.wav -wav -sa -ign",
        "REN D:\\Current.wav \"Track.wav\""}},
      {"R&B 100%: escaped on every line that holds it",
       [](DecodeRequest& r) { r.files = {"R&B 100% mix.mp3"}; },
       {"DECODER.EXE C:\\TUNES\\R^&B100~1.MP3 D:\\WAVEOU~1\\Current.wav -wav -sa -ign",
        "del \"D:\\Wave Out\\R&B 100%% mix.wav\"",
        "REN D:\\WAVEOU~1\\Current.wav \"R&B 100%% mix.wav\""}},
  };
  for (const Case& c : cases) {
    DecodeRequest request = WorkedDecode();
    c.change(request);
    EXPECT_EQ(JobLines(Cmd(BuildDecode(request, WorkedDecodeShorts(), kWindows))), c.lines)
        << c.what;
  }
}

// cmd reads the line first and the started program splits its arguments afterwards, so a piece has
// to survive both. A Bare piece gets quotes of its own when it needs them, a Quoted one stands
// between quotes that the caller writes, and a Block stays unquoted whatever it holds.
TEST(CmdEscape, CarriesEachPieceAsCmdAndTheProgramWillReadIt) {
  struct Case {
    std::string piece;
    CmdPlace place;
    std::string written;  // "" with |refused|
    bool refused = false;
  };
  const CmdPlace bare = CmdPlace::Bare, quoted = CmdPlace::Quoted, block = CmdPlace::Block;
  // "ends in a caret^" keeps its blanks unquoted because it is a Block. Its last caret is doubled,
  // since a single one at the end of a line would join the next line to it.
  const Case cases[] = {
      // Percent expansion comes first and ignores quotes.
      {"%PATH%", bare, "%%PATH%%"},
      {"%PATH%", quoted, "%%PATH%%"},
      {"%1%~dp0", block, "%%1%%~dp0"},
      // Delayed expansion is off, so '!' is an ordinary character.
      {"!TMP!", bare, "!TMP!"},
      {"!TMP!", quoted, "!TMP!"},
      // Outside quotes every character cmd acts on gets a caret; inside, none.
      {"^", bare, "^^"},
      {"^", quoted, "^"},
      {"a&b|c<d>e(f)", bare, "a^&b^|c^<d^>e^(f^)"},
      {"a&b|c<d>e(f)", quoted, "a&b|c<d>e(f)"},
      {"\"&whoami", block, "^\"^&whoami"},
      {"ends in a caret^", block, "ends in a caret^^"},
      // A bare piece that would split is quoted; the program's parser then
      // needs the backslashes before the closing quote doubled.
      {"a;b,c=d", bare, "\"a;b,c=d\""},
      {"C:\\My Out\\", bare, "\"C:\\My Out\\\\\""},
      {"R&B 100%.wav", bare, "\"R&B 100%%.wav\""},
      // Elsewhere a trailing backslash reaches no such parser and stays.
      {"C:\\OUT\\", bare, "C:\\OUT\\"},
      {"C:\\Out\\", quoted, "C:\\Out\\"},
      {"trailing\\", block, "trailing\\"},
      // Wildcards are pattern text for del and REN, harmless tag text.
      {"a*b", quoted, "", true},
      {"a?b", bare, "", true},
      {"a*b?", block, "a*b?"},
      // A quote ends a quoted piece and starts quoting in a bare one.
      {"say \"hi\"", quoted, "", true},
      {"say\"hi\"", bare, "", true},
      // Nothing carries a line break past the end of its line.
      {"one\ntwo", block, "", true},
      {"one\rtwo", quoted, "", true},
      {"one\r\ntwo", bare, "", true},
      {std::string("nul\0byte", 8), block, "", true},
  };
  for (const Case& c : cases) {
    const CmdText text = CmdEscape(c.piece, c.place);
    // A refused piece must leave no half-written text behind, so the text is checked as well as
    // the refusal.
    EXPECT_EQ(text.text, c.written) << c.piece;
    EXPECT_EQ(!text.refusal.empty(), c.refused) << c.piece;
  }
}

TEST(CmdWriter, FieldBlockWithAQuoteReachesTagModeWhole) {
  // Title "Say "Yes" & 100%" and a comment ending in a backslash, 127 characters.
  const std::string title = "Say \"Yes\" & 100%";
  const std::string block = title + std::string(30 - title.size(), ' ') + std::string(60, ' ') +
                            "1999" + "17 " + std::string(29, ' ') + "\\";
  ASSERT_EQ(block.size(), 127u);
  EncodeRequest request = WorkedEncode();
  request.files = {{"Song.wav", block}};
  request.autoDelete = false;
  const auto lines = JobLines(Cmd(BuildEncode(request, WorkedEncodeShorts(), kWindows)));
  // These are the encoder, REN and the tag line. "Song.wav" is too short for an old-target delete,
  // and autoDelete is off.
  ASSERT_EQ(lines.size(), 3u);
  // cmd removes the carets and one of the two percent signs, so the program receives the 127
  // characters as they were built. No quote follows the last backslash, so it stays single.
  EXPECT_EQ(lines[2], "\"C:\\ZOPRA\\zopra.exe\" \"D:\\MP3\\Song.mp3\" Say ^\"Yes^\" ^& 100%%" +
                          std::string(14, ' ') + std::string(60, ' ') + "199917 " +
                          std::string(29, ' ') + "\\");
}

TEST(CmdWriter, RefusesANameItCannotCarryAndSaysWhich) {
  const std::string names[] = {"Line\nBreak.wav", "Carriage\rReturn.wav", "Say \"hi\".wav",
                               "Star*.wav"};
  for (const std::string& name : names) {
    EncodeRequest request = WorkedEncode();
    // The good file comes first, so an empty script shows that one bad name refuses the whole job
    // and not just its own conversion.
    request.files = {{"Song.wav", ""}, {name, ""}};
    // Only the destination has a short form here. The sources become empty pieces, which leaves
    // the long target name as the text to be refused.
    const Rendering rendering =
        RenderCmd(BuildEncode(request, Shorts({{"D:\\MP3", "D:\\MP3"}}), kWindows));
    EXPECT_EQ(rendering.script, "") << name;
    EXPECT_NE(rendering.refusal.find("cannot be written into the batch file"), std::string::npos)
        << rendering.refusal;
    // The first four characters stand before the one that cannot be carried, so the search works
    // however the message shows that character.
    EXPECT_NE(rendering.refusal.find(name.substr(0, 4)), std::string::npos) << rendering.refusal;
  }
}

}  // namespace
}  // namespace zopra::jobs
