// The scripts run for real by /bin/sh, with stand-ins for the encoder, the
// decoder and the program's own tag mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "jobs/JobControl.h"
#include "jobs/JobStatus.h"
#include "jobs/Jobs.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

using testing::MostAtOnce;
using testing::Quote;
using testing::ReadBytes;
using testing::ScriptHost;
using testing::TempFolder;
using testing::Tree;
using testing::WriteBytes;

using Files = std::map<std::string, std::string>;

// The arguments of every call a stand-in recorded: each argument ends with a
// NUL, each call with \001.
std::vector<std::vector<std::string>> Calls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> call;
  std::string arg;
  for (const char c : ReadBytes(log)) {
    if (c == '\0') {
      call.push_back(arg);
      arg.clear();
    } else if (c == '\001') {
      calls.push_back(call);
      call.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

// |arg| with the job's own temporary output, in its hidden work folder of the
// destination, written as "<work>": its name is not known in advance.
std::string Unwork(const std::string& arg) {
  static const std::regex work(R"(/\.zopra-[A-Za-z0-9]{6}/[0-9]+)");
  return std::regex_replace(arg, work, "/<work>");
}

std::vector<std::vector<std::string>> Unworked(std::vector<std::vector<std::string>> calls) {
  for (auto& call : calls) {
    for (auto& arg : call) arg = Unwork(arg);
  }
  return calls;
}

// The line a stand-in adds to record its arguments into |log|, in one write
// so that calls running side by side do not mix.
std::string RecordInto(const std::string& log) {
  const std::string own = Quote(log) + ".$$";
  return "{ printf '%s\\000' \"$@\"; printf '\\001'; } > " + own + "; cat " + own + " >> " +
         Quote(log) + "; rm -f " + own + "\n";
}

// Names that a shell, a careless quoting or tag mode's path rule would act on.
const std::vector<std::string> kHostile = {"-lead",
                                           "line\nbreak",
                                           "it's",
                                           "say \"hi\"",
                                           "$HOME",
                                           "`touch pwned`",
                                           "$(touch pwned)",
                                           "back\\slash",
                                           "trailing\\",
                                           "a&b",
                                           "a|b",
                                           "a;b",
                                           "a<b",
                                           "a>b",
                                           "(paren)",
                                           "100%",
                                           "%PATH%",
                                           "!TMP!",
                                           "star*",
                                           "what?",
                                           "[set]",
                                           "~tilde",
                                           "#hash",
                                           "\xff\xfe bytes",
                                           "  spaced  ",
                                           "'; touch pwned; '",
                                           "an older one"};

const std::map<std::string, std::string> kTools = {
    {"copy", "cp -- \"$1\" \"$2\"\n"},
    {"fail", "exit 3\n"},
    {"empty", ": > \"$2\"\n"},
    {"half", "head -c 3 -- \"$1\" > \"$2\"\nexit 1\n"},
    {"silent", "exit 0\n"},
};

std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// A tool folder, a program folder, source and destination folders and a
// TMPDIR, all fresh.
class Stage {
 public:
  Stage() {
    for (const std::string* folder : {&tool, &home, &wav, &mp3, &tmp}) mkdir(folder->c_str(), 0755);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    WriteBytes(home + "/zopra",
               "#!/bin/sh\n" + RecordInto(home + "/tagcalls") +
                   "p=${1#\\\"}\n"
                   "p=${p%%\\\"*}\n"
                   "printf TAGGED >> \"$p\"\n",
               0755);
  }

  void Tool(const std::string& name, const std::string& body) {
    WriteBytes(tool + "/" + name, "#!/bin/sh\n" + RecordInto(tool + "/calls") + body, 0755);
  }

  void Sources(const std::string& folder, const std::vector<std::string>& names) {
    for (const auto& name : names) WriteBytes(folder + "/" + name, "SOURCE:" + name);
  }

  EncodeRequest Encoding(std::vector<SourceFile> files) const {
    EncodeRequest request;
    request.encoderPath = tool + "/l3enc";
    request.destination = mp3;
    request.homeDir = home + "/";
    request.folder = wav;
    request.files = std::move(files);
    request.ratePosition = 8;
    return request;
  }

  DecodeRequest Decoding(std::vector<std::string> files) const {
    DecodeRequest request;
    request.decoderPath = tool + "/decoder";
    request.destination = wav;
    request.folder = mp3;
    request.files = std::move(files);
    request.formatPosition = 2;
    request.resynch = request.ignore = true;
    return request;
  }

  // Runs the job to its end; its exit status is 0 when every file was converted.
  template <typename Request>
  void Run(const Request& request, int status = 0) {
    ScriptHost host(tmp);
    Result result{};
    if constexpr (std::is_same_v<Request, EncodeRequest>) {
      result = Encode(request, host);
    } else {
      result = Decode(request, host);
    }
    ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
    ASSERT_EQ(host.statuses, std::vector<int>{status}) << Log();
  }

  std::string Log() const {
    return ReadBytes(state + "/" + kEncodeLog) + ReadBytes(state + "/" + kDecodeLog);
  }
  // The status files of every job so far, one after another.
  std::string Status() const {
    std::string all;
    for (const auto& [name, contents] : Tree(state)) {
      if (name.ends_with(".status")) all += contents;
    }
    return all;
  }

  // Nothing a name could have run: no stray file anywhere in the stage.
  void ExpectNothingRan() const {
    for (const auto& [name, contents] : Tree(root.Path())) {
      EXPECT_NE(testing::fs::path(name).filename(), "pwned") << name;
    }
    // The stand-ins say nothing: the log holds the jobs' headings alone.
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) {
      EXPECT_EQ(line.rfind("==== ", 0), 0u) << "the shell reported: " << line;
    }
  }

  TempFolder root;
  std::string tool = root / "tool", home = root / "home", wav = root / "wav", mp3 = root / "mp3",
              tmp = root / "tmp", state = root / "state/zopra";
};

std::vector<SourceFile> Untagged(const std::vector<std::string>& names) {
  std::vector<SourceFile> files;
  for (const auto& name : names) files.push_back({name, ""});
  return files;
}

std::vector<std::string> WithExtension(const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& name : kHostile) names.push_back(name + extension);
  return names;
}

TEST(ShScriptRun, EncodeTakesEveryHostileNameToExactlyItsOwnResult) {
  for (const bool autoDelete : {false, true}) {
    Stage stage;
    stage.Tool("l3enc", kTools.at("copy"));
    const auto names = WithExtension(".wav");
    stage.Sources(stage.wav, names);
    WriteBytes(stage.wav + "/decoy.txt", "keep me");
    WriteBytes(stage.mp3 + "/keep.mp3", "keep");
    WriteBytes(stage.mp3 + "/an older one.mp3", "OLD");

    EncodeRequest request = stage.Encoding(Untagged(names));
    request.autoDelete = autoDelete;
    stage.Run(request);

    Files sources{{"decoy.txt", "keep me"}};
    Files results{{"keep.mp3", "keep"}};
    for (const auto& name : names) {
      if (!autoDelete) sources[name] = "SOURCE:" + name;
      results[name.substr(0, name.size() - 3) + "mp3"] = "SOURCE:" + name;
    }
    EXPECT_EQ(Tree(stage.wav), sources) << "autoDelete " << autoDelete;
    EXPECT_EQ(Tree(stage.mp3), results) << "autoDelete " << autoDelete;
    // Files run side by side, so the calls come in any order.
    auto calls = Unworked(Calls(stage.tool + "/calls"));
    std::vector<std::vector<std::string>> expected;
    for (const auto& name : names) {
      expected.push_back({stage.wav + "/" + name, stage.mp3 + "/<work>.mp3", "-br", "128000"});
    }
    std::sort(calls.begin(), calls.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    stage.ExpectNothingRan();
  }
}

TEST(ShScriptRun, DecodeTakesEveryHostileNameToExactlyItsOwnResult) {
  Stage stage;
  stage.Tool("decoder", kTools.at("copy"));
  const auto names = WithExtension(".mp3");
  stage.Sources(stage.mp3, names);
  WriteBytes(stage.wav + "/an older one.aiff", "OLD");
  const Files before = Tree(stage.mp3);

  stage.Run(stage.Decoding(names));

  Files results;
  for (const auto& name : names) {
    results[name.substr(0, name.size() - 3) + "aiff"] = "SOURCE:" + name;
  }
  EXPECT_EQ(Tree(stage.wav), results);
  EXPECT_EQ(Tree(stage.mp3), before);
  auto calls = Unworked(Calls(stage.tool + "/calls"));
  ASSERT_EQ(calls.size(), names.size());
  const std::vector<std::string> first{stage.mp3 + "/" + names[0], stage.wav + "/<work>.aiff",
                                       "-aif", "-sa", "-ign"};
  EXPECT_NE(std::find(calls.begin(), calls.end(), first), calls.end());
  stage.ExpectNothingRan();
}

TEST(ShScriptRun, AToolThatFailsOrWritesNothingDeletesNothing) {
  for (const char* variant : {"fail", "empty", "half", "silent"}) {
    Stage stage;
    stage.Tool("l3enc", kTools.at(variant));
    stage.Tool("decoder", kTools.at(variant));
    // A short name and one long enough for the old-target delete, each with
    // an older result, tag data and automatic delete.
    const std::vector<std::string> names = {"Song.wav", "A Longer Name.wav"};
    stage.Sources(stage.wav, names);
    WriteBytes(stage.mp3 + "/Song.mp3", "OLD");
    WriteBytes(stage.mp3 + "/A Longer Name.mp3", "OLD");
    WriteBytes(stage.wav + "/Track.aiff", "OLD");
    WriteBytes(stage.wav + "/A Longer Track.aiff", "OLD");
    WriteBytes(stage.mp3 + "/Track.mp3", "SOURCE");
    WriteBytes(stage.mp3 + "/A Longer Track.mp3", "SOURCE");
    // Files of the user's own under the names other programs use for output.
    WriteBytes(stage.mp3 + "/current.mp3", "MINE");
    WriteBytes(stage.wav + "/Current.aiff", "MINE");
    const Files wavBefore = Tree(stage.wav);
    const Files mp3Before = Tree(stage.mp3);

    EncodeRequest encode = stage.Encoding(
        {{"Song.wav", std::string(127, 'T')}, {"A Longer Name.wav", std::string(127, 'T')}});
    encode.autoDelete = true;
    stage.Run(encode, 1);
    stage.Run(stage.Decoding({"Track.mp3", "A Longer Track.mp3"}), 1);

    EXPECT_EQ(Tree(stage.wav), wavBefore) << variant;
    EXPECT_EQ(Tree(stage.mp3), mp3Before) << variant;
    EXPECT_FALSE(testing::fs::exists(stage.home + "/tagcalls")) << variant;
    EXPECT_EQ(Calls(stage.tool + "/calls").size(), 4u) << variant;
  }
}

TEST(ShScriptRun, ASourceGoesOnlyOnceItsResultHasItsName) {
  Stage stage;
  stage.Tool("l3enc", kTools.at("copy"));
  const std::string keep = stage.root / "keep";
  mkdir(keep.c_str(), 0755);
  WriteBytes(keep + "/precious.mp3", "PRECIOUS");
  // An older target that is a link: replacing it must not write through it.
  testing::fs::create_symlink(keep + "/precious.mp3", stage.mp3 + "/A Linked Name.mp3");
  // A folder where the result should go: the result cannot take that name.
  mkdir((stage.mp3 + "/Blocked.mp3").c_str(), 0755);
  WriteBytes(stage.mp3 + "/Blocked.mp3/inside", "inside");
  stage.Sources(stage.wav, {"A Linked Name.wav", "Blocked.wav"});

  EncodeRequest request = stage.Encoding(
      {{"A Linked Name.wav", std::string(127, 'T')}, {"Blocked.wav", std::string(127, 'T')}});
  request.autoDelete = true;
  stage.Run(request, 1);

  EXPECT_EQ(Tree(keep), (Files{{"precious.mp3", "PRECIOUS"}}));
  // The blocked file's source is kept, so its output can go with the job.
  EXPECT_EQ(Tree(stage.wav), (Files{{"Blocked.wav", "SOURCE:Blocked.wav"}}));
  EXPECT_EQ(Tree(stage.mp3), (Files{{"A Linked Name.mp3", "SOURCE:A Linked Name.wavTAGGED"},
                                    {"Blocked.mp3", "<dir>"},
                                    {"Blocked.mp3/inside", "inside"}}));
  // Tag mode works on each result before its rename, the blocked one's too.
  EXPECT_EQ(Calls(stage.home + "/tagcalls").size(), 2u);
}

TEST(ShScriptRun, AnMp3WhoseTagFailsStaysWithItsSourceAndTheReasonSaysWhy) {
  // The plain target and one tagged through a link, for a quote in its name.
  for (const std::string name : {"Song.wav", "Say \"Hi\".wav"}) {
    Stage stage;
    stage.Tool("l3enc", kTools.at("copy"));
    WriteBytes(stage.home + "/zopra",
               "#!/bin/sh\necho \"zopra: cannot tag 'x': it is read-only\" >&2\nexit 1\n", 0755);
    stage.Sources(stage.wav, {name});
    EncodeRequest request = stage.Encoding({{name, std::string(127, 'T')}});
    request.autoDelete = true;
    stage.Run(request, 1);

    const std::string mp3 = name.substr(0, name.size() - 3) + "mp3";
    EXPECT_EQ(Tree(stage.mp3), (Files{{mp3, "SOURCE:" + name}})) << name;
    EXPECT_EQ(Tree(stage.wav), (Files{{name, "SOURCE:" + name}})) << name;
    EXPECT_NE(stage.Status().find("failed\t1\tthe MP3 was made, but its tag could not be "
                                  "written: zopra: cannot tag 'x': it is read-only\n"),
              std::string::npos)
        << stage.Status();
  }
}

TEST(ShScriptRun, ALinkPutInPlaceOfAFinishedResultLeadsTagModeNowhere) {
  Stage stage;
  stage.Tool("l3enc", kTools.at("copy"));
  const std::string victim = stage.root / "victim.txt";
  WriteBytes(victim, "PRECIOUS");
  // As another account could in a destination it may write to: the result,
  // once renamed, swapped for a link to a file of the user's.
  const std::string path = std::getenv("PATH");
  const std::string swap = stage.root / "swap";
  mkdir(swap.c_str(), 0755);
  WriteBytes(swap + "/mv",
             "#!/bin/sh\n/usr/bin/mv \"$@\" || exit\nfor last; do :; done\n"
             "rm -f -- \"$last\" && ln -s " +
                 Quote(victim) + " \"$last\"\n",
             0755);
  setenv("PATH", (swap + ":" + path).c_str(), 1);
  stage.Sources(stage.wav, {"Song.wav"});
  stage.Run(stage.Encoding({{"Song.wav", std::string(127, 'T')}}));
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(ReadBytes(victim), "PRECIOUS");
}

TEST(ShScriptRun, AFolderPutInPlaceOfTheWorkFolderKeepsEverythingInIt) {
  Stage stage;
  // As another account could in a destination it may write to: the work
  // folder renamed away, a folder of the user's renamed into its place.
  stage.Tool("l3enc",
             "w=${2%/*}\nmv -- \"$w\" \"$w.away\"\nmv -- \"${w%/*}/MyAlbum\" \"$w\"\n"
             "exit 1\n");
  mkdir((stage.mp3 + "/MyAlbum").c_str(), 0755);
  WriteBytes(stage.mp3 + "/MyAlbum/take.wav", "RECORDING");
  stage.Sources(stage.wav, {"Song.wav"});
  stage.Run(stage.Encoding({{"Song.wav", ""}}), 1);

  Files left;
  for (const auto& [name, content] : Tree(stage.mp3)) {
    if (content == "RECORDING") left[name] = content;
  }
  EXPECT_EQ(left.size(), 1u) << testing::Output("ls -laR " + Quote(stage.mp3));
}

// Another account's folder with an MP3 of its own, put in place of the work
// folder after the tool: tag mode never enters it, so neither that MP3 nor
// anything else takes the target's name, and the source stays.
TEST(ShScriptRun, AnotherAccountsFolderInPlaceOfTheWorkFolderIsNotEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another account's";
  Stage stage;
  stage.Tool("l3enc", "cp -- \"$1\" \"$2\"\nw=${2%/*}\nmv -- \"$w\" \"$w.away\"\n"
                      "mkdir -- \"$w\" && printf THEIRS > \"$2\" && chown -R 65534 \"$w\"\n");
  stage.Sources(stage.wav, {"Song.wav"});
  WriteBytes(stage.mp3 + "/Song.mp3", "OLDER");
  EncodeRequest request = stage.Encoding({{"Song.wav", std::string(127, 'T')}});
  request.autoDelete = true;
  stage.Run(request, 1);
  EXPECT_EQ(ReadBytes(stage.mp3 + "/Song.mp3"), "OLDER");
  EXPECT_EQ(Tree(stage.wav), (Files{{"Song.wav", "SOURCE:Song.wav"}}));
  EXPECT_EQ(ReadBytes(stage.home + "/tagcalls"), "");
}

TEST(ShScriptRun, TagModeReceivesExactlyTheArgumentText) {
  Stage stage;
  stage.Tool("l3enc", kTools.at("copy"));
  const std::string block = Pad("\"&whoami $(id) 'q' %PATH%", 30) +
                            Pad("!TMP! ^ ` ; | < > ~ # * ?", 30) + Pad("", 30) + "1999" + "17 " +
                            Pad("", 29) + "\\";
  ASSERT_EQ(block.size(), 127u);
  const std::vector<std::string> names = {"Song.wav", "Say \"Hi\" & go.wav", "Untagged One.wav"};
  stage.Sources(stage.wav, names);

  EncodeRequest request = stage.Encoding({{names[0], block}, {names[1], block}, {names[2], ""}});
  request.autoDelete = true;
  stage.Run(request);

  // Each result is tagged in the work folder, by a name that holds no quote,
  // whatever its target's name holds.
  auto calls = Calls(stage.home + "/tagcalls");
  ASSERT_EQ(calls.size(), 2u);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"\"1.mp3\" " + block},
                                                          {"\"2.mp3\" " + block}}));

  EXPECT_EQ(Tree(stage.mp3), (Files{{"Song.mp3", "SOURCE:Song.wavTAGGED"},
                                    {"Say \"Hi\" & go.mp3", "SOURCE:Say \"Hi\" & go.wavTAGGED"},
                                    {"Untagged One.mp3", "SOURCE:Untagged One.wav"}}));
  EXPECT_EQ(Tree(stage.wav), Files{});
  EXPECT_EQ(Tree(stage.tmp), Files{});
  stage.ExpectNothingRan();
}

TEST(ShScriptRun, ToolLineCarriesTheSwitchesInOrder) {
  Stage stage;
  stage.Tool("l3enc", kTools.at("copy"));
  stage.Sources(stage.wav, {"Song.wav"});
  const std::string temporary = stage.mp3 + "/<work>.mp3";
  const std::string source = stage.wav + "/Song.wav";

  EncodeRequest request = stage.Encoding(Untagged({"Song.wav"}));
  request.ratePosition = -1;
  request.mono = true;
  stage.Run(request);
  request.ratePosition = 10;
  request.mono = false;
  request.hq = request.crc = true;
  stage.Run(request);
  request.ratePosition = 13;
  request.hq = request.crc = false;
  stage.Run(request);

  const auto calls = Unworked(Calls(stage.tool + "/calls"));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{source, temporary, "-br", "-dm"}));
  EXPECT_EQ(calls[1],
            (std::vector<std::string>{source, temporary, "-br", "256000", "-hq", "-crc"}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{source, temporary, "-vbr", "2"}));
}

// A tool is told where its progress records go and which file it works on;
// what it writes there is the status file's, read like any record.
TEST(ShScriptRun, AToolsProgressRecordsReachTheStatusFileForItsOwnFile) {
  Stage stage;
  stage.Tool("l3enc",
             "fd=${ZOPRA_PROGRESS%% *} index=${ZOPRA_PROGRESS#* }\n"
             "printf 'progress\\t%s\\t500\\t1000\\n' \"$index\" >&\"$fd\"\n" +
                 kTools.at("copy"));
  stage.Sources(stage.wav, {"a.wav", "b.wav"});
  stage.Run(stage.Encoding(Untagged({"a.wav", "b.wav"})));
  const std::string status = stage.Status();
  for (const char* index : {"1", "2"}) {
    EXPECT_NE(status.find(std::string("\nprogress\t") + index + "\t500\t1000\n"),
              std::string::npos)
        << status;
  }
}

// The adapter learns from the job which ID3v2 version to start an MP3 with.
TEST(ShScriptRun, TheToolIsToldTheTagVersionOfTheSettings) {
  Stage stage;
  stage.Tool("l3enc", "printf '%s\\n' \"${ZOPRA_ID3V2-unset}\" > \"$0.version\"\n" +
                          kTools.at("copy"));
  stage.Sources(stage.wav, {"Song.wav"});
  const std::pair<int, const char*> cases[] = {{0, "0"}, {3, "3"}, {4, "4"}, {1, "4"}, {-2, "4"}};
  for (const auto& [entry, told] : cases) {
    EncodeRequest request = stage.Encoding(Untagged({"Song.wav"}));
    request.id3v2 = entry;
    stage.Run(request);
    EXPECT_EQ(ReadBytes(stage.tool + "/l3enc.version"), std::string(told) + "\n") << entry;
  }
}

TEST(ShScriptRun, TheToolThatRunsIsTheFileTheCheckFoundBlanksAndAll) {
  for (const std::string name : {" l3enc", "l3enc ", "  l3enc  ", "-l3enc"}) {
    Stage stage;
    // The name with its blanks trimmed is another tool, which must not run.
    stage.Tool("l3enc", "echo wrong > \"$2\"\n");
    stage.Tool(name, "printf '%s' " + Quote(name) + " > \"$2\"\n");
    stage.Sources(stage.wav, {"Song.wav"});
    EncodeRequest request = stage.Encoding(Untagged({"Song.wav"}));
    request.encoderPath = stage.tool + "/" + name;
    stage.Run(request);
    EXPECT_EQ(ReadBytes(stage.mp3 + "/Song.mp3"), name) << "'" << name << "'";
  }
}

TEST(ShScriptRun, TheNewestScriptRunByHandDoesTheSameJobAgain) {
  for (const int pool : {1, 3}) {
    Stage stage;
    stage.Tool("l3enc", kTools.at("copy"));
    const std::vector<std::string> names = {"one.wav", "two.wav", "three.wav", "it's four.wav"};
    stage.Sources(stage.wav, names);
    EncodeRequest request = stage.Encoding(Untagged(names));
    request.jobs = pool;
    stage.Run(request);
    const Files made = Tree(stage.mp3);
    ASSERT_EQ(made.size(), 4u);
    testing::fs::remove_all(stage.mp3);
    mkdir(stage.mp3.c_str(), 0755);

    // The first run's status file is gone, as old jobs' files go.
    std::string statusFile;
    for (const auto& [name, bytes] : Tree(stage.state)) {
      if (name.size() > 7 && name.substr(name.size() - 7) == ".status") statusFile = name;
    }
    ASSERT_NE(statusFile, "");
    const std::string firstStatus = ReadBytes(stage.state + "/" + statusFile);
    if (pool == 3) unlink((stage.state + "/" + statusFile).c_str());

    // From anywhere, with nothing handed to it: it opens its own files.
    const std::string command = "cd / && sh " + Quote(stage.state + "/" + kEncodeScript) +
                                " >/dev/null 2>" + Quote(stage.root / "err");
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(stage.root / "err");
    EXPECT_EQ(Tree(stage.mp3), made) << "pool " << pool;
    EXPECT_EQ(ReadBytes(stage.root / "err"), "") << "pool " << pool;

    // The status file has the second run after the first, each complete;
    // one made anew starts with the first one's header.
    const std::string status = ReadBytes(stage.state + "/" + statusFile);
    const std::string header = firstStatus.substr(0, firstStatus.find("process\t"));
    EXPECT_EQ(status.substr(0, header.size()), header) << status;
    std::size_t runs = 0, ends = 0;
    for (std::size_t at = 0; (at = status.find("\nprocess\t", at)) != std::string::npos; ++at)
      ++runs;
    for (std::size_t at = 0; (at = status.find("\nend\t4\t0\n", at)) != std::string::npos; ++at)
      ++ends;
    EXPECT_EQ(runs, pool == 3 ? 1u : 2u) << status;
    EXPECT_EQ(ends, pool == 3 ? 1u : 2u) << status;
    EXPECT_EQ(StateOf(stage.state + "/" + statusFile), JobState::Ended);
    // Nothing of it stays in the state folder but its files.
    for (const auto& [name, bytes] : Tree(stage.state)) {
      EXPECT_EQ(name.find(".pool"), std::string::npos) << name;
    }
  }
}

// What a run of a job leaves: its results and sources, its status records
// but for the process and times, and its log without the heading's time.
struct RunLeft {
  Files mp3, wav;
  std::vector<std::string> records;
  std::string log;
  bool operator==(const RunLeft&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunLeft& o) {
  for (const auto& record : o.records) out << record << "\n";
  return out << o.log;
}

// Files run side by side with the steps after the one before, so each
// file's records keep their order, as do the job's, but not among files;
// each file's part of the log stays whole, in the order files ended.
RunLeft Left(const Stage& stage, const std::string& statusFile) {
  RunLeft left{Tree(stage.mp3), Tree(stage.wav), {}, {}};
  std::map<std::string, std::vector<std::string>> files;
  for (const status::Record& record : status::Read(statusFile, 0).records) {
    if (record.keyword == "process") continue;
    std::string line = record.keyword;
    for (const auto& field : record.fields)
      line += "|" + (record.keyword == "created" ? "T" : field);
    const bool ofAFile =
        record.keyword == "started" || record.keyword == "done" || record.keyword == "failed";
    if (ofAFile) {
      files[record.fields.at(0)].push_back(line);
    } else {
      left.records.push_back(line);
    }
  }
  for (const auto& [index, lines] : files) {
    left.records.insert(left.records.end(), lines.begin(), lines.end());
  }
  static const std::regex time(R"(, [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [-+][0-9]{4}\n)");
  const std::string log = std::regex_replace(stage.Log(), time, ", TIME\n");
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t next = log.find("\n--- ", at);
    const std::size_t end = next == std::string::npos ? log.size() : next + 1;
    parts.push_back(log.substr(at, end - at));
    at = end;
  }
  std::sort(parts.begin() + (parts.empty() ? 0 : 1), parts.end());
  for (const auto& part : parts) left.log += part;
  return left;
}

// Waits until the status file tells that |index| is done.
void AwaitDone(const std::string& statusFile, int index) {
  for (int i = 0; i < 1000; ++i) {
    if (ReadBytes(statusFile).find("\ndone\t" + std::to_string(index) + "\n") !=
        std::string::npos) {
      return;
    }
    usleep(10'000);
  }
  FAIL() << "file " << index << " never got done";
}

// The same job started by the program and run again by hand gives the same
// results, records and log, whether it ends, fails or is stopped.
TEST(ShScriptRun, AJobRunByHandTakesTheSamePathAsOneTheProgramStarted) {
  const struct {
    const char* what;
    std::vector<std::string> names;  // the longest starts first
    bool stop;                       // during the file whose name says "slow"
  } cases[] = {
      {"success", {"the first one.wav", "second.wav", "it's 3.wav"}, false},
      {"a tool that fails", {"the first one.wav", "bad one.wav", "third.wav"}, false},
      {"twin targets", {"Song.wav", "Song.WAV", "another.wav"}, false},
      {"stop", {"the first one.wav", "slow one.wav", "last.wav"}, true},
  };
  for (const auto& c : cases) {
    Stage stage;
    stage.Tool("l3enc",
               "case $1 in *bad*) echo \"l3enc: $1 is bad\" >&2; exit 1 ;; *slow*) sleep 20 ;; "
               "esac\ncp -- \"$1\" \"$2\"\n");
    stage.Sources(stage.wav, c.names);
    const Files sources = Tree(stage.wav);
    EncodeRequest request = stage.Encoding(Untagged(c.names));
    request.jobs = 1;
    request.autoDelete = true;

    ScriptHost host(stage.tmp, /*wait=*/false);
    const Result started = Encode(request, host);
    ASSERT_EQ(started.outcome, Outcome::Started) << c.what;
    if (c.stop) {
      AwaitDone(started.job.statusFile, 1);
      usleep(100'000);
      ASSERT_TRUE(StopJob(started.job, SIGTERM)) << c.what;
    }
    host.WaitAll();
    const RunLeft program = Left(stage, started.job.statusFile);

    // Everything as it was before, the job's status file and log gone.
    testing::fs::remove_all(stage.mp3);
    testing::fs::remove_all(stage.wav);
    mkdir(stage.mp3.c_str(), 0755);
    mkdir(stage.wav.c_str(), 0755);
    for (const auto& [name, bytes] : sources) WriteBytes(stage.wav + "/" + name, bytes);
    unlink(started.job.statusFile.c_str());
    unlink((stage.state + "/" + kEncodeLog).c_str());

    const pid_t hand = fork();
    if (hand == 0) {
      setsid();
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl("/bin/sh", "sh", (stage.state + "/" + kEncodeScript).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (c.stop) {
      AwaitDone(started.job.statusFile, 1);
      usleep(100'000);
      kill(-hand, SIGTERM);
    }
    testing::Wait(hand);
    EXPECT_EQ(Left(stage, started.job.statusFile), program) << c.what;
    ASSERT_FALSE(program.records.empty()) << c.what;
    const std::string last = c.stop ? "stopped|TERM" : "end|";
    EXPECT_TRUE(std::any_of(program.records.begin(), program.records.end(),
                            [&](const std::string& r) { return r.starts_with(last); }))
        << program;
  }
}

// Encodes COUNT files "file N.wav" with a pool of POOL through the stage's
// tool, every one of which must come out; gives COUNT.
std::size_t EncodeNumbered(Stage& stage, int count, int pool) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("file " + std::to_string(i) + ".wav");
  stage.Sources(stage.wav, names);
  EncodeRequest request = stage.Encoding(Untagged(names));
  request.jobs = pool;
  stage.Run(request);
  EXPECT_EQ(Tree(stage.mp3).size(), names.size());
  return names.size();
}

// A tool that gives its result the target's name itself, as the adapters do
// when the job asks: the job then renames nothing, and goes by the second
// name the tool leaves, never by a name that another file's run left in the
// same place of the work folder, nor by a link.
TEST(ShScriptRun, AResultTheToolGaveItsTargetsNameIsNotRenamedAgain) {
  struct Case {
    const char* name;
    std::string tool;   // what the stand-in does after its copy
    int status;         // the job's
    Files mp3;          // the destination after it
    std::size_t moves;  // the job's own renames
  };
  const std::string place =
      "ln -f -- \"$2\" \"$2.2\" && /usr/bin/mv -f -T -- \"$2.2\" \"$ZOPRA_PLACED\" && "
      "/usr/bin/mv -f -T -- \"$2\" \"$ZOPRA_TARGET\"\n";
  const Case cases[] = {
      {"placed", "case $1 in *Placed*) " + place + " ;; esac\n", 0,
       Files{{"Placed, the longest.mp3", "SOURCE:Placed, the longest.wav"},
             {"Copied 1.mp3", "SOURCE:Copied 1.wav"},
             {"Copied 2.mp3", "SOURCE:Copied 2.wav"},
             {"Copied 3.mp3", "SOURCE:Copied 3.wav"}},
       3},
      // The folder keeps its name; the result stays for the job's rename,
      // which fails.
      {"folder", "rm -f -- \"$ZOPRA_TARGET\" && mkdir -- \"$ZOPRA_TARGET\"\n" + place, 1,
       Files{{"Placed, the longest.mp3", "<dir>"},
             {"Copied 1.mp3", "<dir>"},
             {"Copied 2.mp3", "<dir>"},
             {"Copied 3.mp3", "<dir>"}},
       0},
      {"link",
       "ln -f -- \"$2\" \"$ZOPRA_PLACED\" && ln -sf -- \"$ZOPRA_PLACED\" \"$ZOPRA_TARGET\"\n", 0,
       Files{{"Placed, the longest.mp3", "SOURCE:Placed, the longest.wav"},
             {"Copied 1.mp3", "SOURCE:Copied 1.wav"},
             {"Copied 2.mp3", "SOURCE:Copied 2.wav"},
             {"Copied 3.mp3", "SOURCE:Copied 3.wav"}},
       4},
  };
  const std::string path = std::getenv("PATH");
  for (const Case& c : cases) {
    Stage stage;
    stage.Tool("l3enc", "cp -- \"$1\" \"$2\" || exit\n" + c.tool);
    const std::string moves = stage.root / "moves";
    mkdir(moves.c_str(), 0755);
    WriteBytes(moves + "/mv", "#!/bin/sh\necho mv >> " + Quote(moves + "/calls") +
                                  "\nexec /usr/bin/mv \"$@\"\n", 0755);
    setenv("PATH", (moves + ":" + path).c_str(), 1);
    // The longest first, then the others one after the other, in the places
    // of the work folder that the files before them had.
    const std::vector<std::string> names = {"Placed, the longest.wav", "Copied 1.wav",
                                            "Copied 2.wav", "Copied 3.wav"};
    stage.Sources(stage.wav, names);
    WriteBytes(stage.mp3 + "/Placed, the longest.mp3", "OLDER");
    EncodeRequest request = stage.Encoding(Untagged(names));
    request.jobs = 1;
    request.autoDelete = true;
    stage.Run(request, c.status);
    setenv("PATH", path.c_str(), 1);
    Files mp3;
    for (const auto& [name, content] : Tree(stage.mp3)) {
      if (name.find('/') == std::string::npos) mp3[name] = content;
    }
    EXPECT_EQ(mp3, c.mp3) << c.name;
    EXPECT_EQ(Tree(stage.wav).size(), c.status == 0 ? 0u : names.size()) << c.name;
    const std::string calls = ReadBytes(moves + "/calls");
    EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')), c.moves)
        << c.name;
  }
}

TEST(ShScriptRun, NoMoreFilesRunAtOnceThanThePoolHoldsAndItFillsUp) {
  for (const int pool : {1, 3}) {
    Stage stage;
    const std::string order = Quote(stage.tool + "/order");
    stage.Tool("l3enc", "echo start >> " + order + "\nsleep 0.3\ncp -- \"$1\" \"$2\"\n" +
                            "echo end >> " + order + "\n");
    EncodeNumbered(stage, 7, pool);
    EXPECT_EQ(MostAtOnce(stage.tool + "/order"), pool) << ReadBytes(stage.tool + "/order");
  }
}

TEST(ShScriptRun, TheWorkFolderHoldsNoMoreMessageFilesThanFilesRanAtOnce) {
  // A folder that grew by a file for every file converted would cost the
  // tools that read it more with every file of a big job. A rename slower
  // than the tool would pile up files past their tool, each with its
  // messages, were the pool to count tools alone.
  const std::string path = std::getenv("PATH");
  for (const int pool : {1, 3}) {
    Stage stage;
    const std::string seen = Quote(stage.tool + "/seen");
    stage.Tool("l3enc", "ls -A -- \"$(dirname -- \"$2\")\" | grep -c '[.]log$' >> " + seen +
                            "\necho converted\ncp -- \"$1\" \"$2\"\n");
    const std::string slow = stage.tool + "/slow";
    mkdir(slow.c_str(), 0755);
    WriteBytes(slow + "/mv", "#!/bin/sh\nsleep 0.2\nexec /usr/bin/mv \"$@\"\n", 0755);
    setenv("PATH", (slow + ":" + path).c_str(), 1);
    const std::size_t files = EncodeNumbered(stage, 12, pool);
    setenv("PATH", path.c_str(), 1);
    int most = 0;
    std::istringstream in(ReadBytes(stage.tool + "/seen"));
    for (std::string line; std::getline(in, line);) most = std::max(most, std::stoi(line));
    // The files running, and those whose later steps still run.
    EXPECT_LE(most, 2 * pool) << ReadBytes(stage.tool + "/seen");
    // Every file's messages still reach the log, once each.
    const std::string log = stage.Log();
    std::size_t sections = 0;
    for (auto at = log.find("\nconverted\n"); at != std::string::npos;
         at = log.find("\nconverted\n", at + 1)) {
      ++sections;
    }
    EXPECT_EQ(sections, files) << log;
  }
}

TEST(ShScriptRun, TheScriptsShellStaysAsSmallAsItWasWhateverTheNumberOfFiles) {
  // The shell forks for every file: one that kept every file's lines it had
  // read would cost more with every file, and memory on end.
  Stage stage;
  const std::string rss = Quote(stage.tool + "/rss");
  stage.Tool("l3enc", "cp -- \"$1\" \"$2\" || exit\nread -r stat < /proc/$PPID/stat\n"
                      "set -- $stat\nawk '/^VmRSS/ { print $2 }' /proc/$4/status >> " +
                          rss + "\n");
  EncodeNumbered(stage, 800, 4);
  std::istringstream in(ReadBytes(stage.tool + "/rss"));
  std::vector<long> sizes;
  for (std::string line; std::getline(in, line);) sizes.push_back(std::stol(line));
  ASSERT_EQ(sizes.size(), 800u);
  // Past the first files, which bring the runtime's own allocations.
  const auto [least, most] = std::minmax_element(sizes.begin() + 100, sizes.end());
  EXPECT_LT(*most - *least, 512) << "kB, from " << *least;
}

TEST(ShScriptRun, TwoJobsStartedTogetherBothFinish) {
  Stage stage;
  // Slow enough that two jobs not kept apart would overlap.
  const std::string order = Quote(stage.tool + "/order");
  stage.Tool("l3enc", "echo \"start $1\" >> " + order + "\nsleep 0.1\ncp -- \"$1\" \"$2\"\n" +
                          "echo \"end $1\" >> " + order + "\n");
  const std::string wav2 = stage.root / "wav2";
  mkdir(wav2.c_str(), 0755);
  stage.Sources(stage.wav, {"a1.wav", "a2.wav"});
  stage.Sources(wav2, {"b1.wav", "b2.wav"});
  EncodeRequest first = stage.Encoding(Untagged({"a1.wav", "a2.wav"}));
  EncodeRequest second = first;
  second.folder = wav2;
  second.files = Untagged({"b1.wav", "b2.wav"});
  first.autoDelete = second.autoDelete = true;
  first.jobs = second.jobs = 2;

  ScriptHost host(stage.tmp, /*wait=*/false);
  ASSERT_EQ(Encode(first, host).outcome, Outcome::Started);
  ASSERT_EQ(Encode(second, host).outcome, Outcome::Started);
  EXPECT_EQ(host.WaitAll(), (std::vector<int>{0, 0}));

  EXPECT_EQ(Tree(stage.mp3), (Files{{"a1.mp3", "SOURCE:a1.wav"},
                                    {"a2.mp3", "SOURCE:a2.wav"},
                                    {"b1.mp3", "SOURCE:b1.wav"},
                                    {"b2.mp3", "SOURCE:b2.wav"}}));
  EXPECT_EQ(Tree(stage.wav), Files{});
  EXPECT_EQ(Tree(wav2), Files{});
  // The first job's two files side by side, then the second job's.
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(stage.tool + "/order"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  const auto ofFirst = [&](const std::string& line) {
    return line.find("/wav/a") != std::string::npos;
  };
  EXPECT_TRUE(std::all_of(lines.begin(), lines.begin() + 4, ofFirst))
      << ReadBytes(stage.tool + "/order");
  EXPECT_EQ(lines[0].substr(0, 5), lines[1].substr(0, 5)) << "the pool ran one file at a time";
}

}  // namespace
}  // namespace zopra::jobs
