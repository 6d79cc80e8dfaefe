// The scripts run for real by /bin/sh, with stand-ins for the encoder, the
// decoder and the program's own tag mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "jobs/Jobs.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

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

// The line a stand-in adds to record its arguments into |log|.
std::string RecordInto(const std::string& log) {
  return "{ printf '%s\\000' \"$@\"; printf '\\001'; } >> " + Quote(log) + "\n";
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

  template <typename Request>
  void Run(const Request& request) {
    ScriptHost host(tmp);
    Result result{};
    if constexpr (std::is_same_v<Request, EncodeRequest>) {
      result = Encode(request, host);
    } else {
      result = Decode(request, host);
    }
    ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
    ASSERT_EQ(host.statuses, std::vector<int>{0});
  }

  // Nothing a name could have run: no stray file anywhere in the stage.
  void ExpectNothingRan() const {
    for (const auto& [name, contents] : Tree(root.Path())) {
      EXPECT_NE(testing::fs::path(name).filename(), "pwned") << name;
    }
    for (const char* log : {kEncodeLog, kDecodeLog}) {
      EXPECT_EQ(ReadBytes(tool + "/" + log), "") << "the shell reported errors";
    }
  }

  TempFolder root;
  std::string tool = root / "tool", home = root / "home", wav = root / "wav", mp3 = root / "mp3",
              tmp = root / "tmp";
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
    const auto calls = Calls(stage.tool + "/calls");
    ASSERT_EQ(calls.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(calls[i], (std::vector<std::string>{stage.wav + "/" + names[i],
                                                    stage.mp3 + "/current.mp3", "-br", "128000"}));
    }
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
  const auto calls = Calls(stage.tool + "/calls");
  ASSERT_EQ(calls.size(), names.size());
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{stage.mp3 + "/" + names[0], stage.wav + "/Current.aiff",
                                      "-aif", "-sa", "-ign"}));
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
    const Files wavBefore = Tree(stage.wav);
    const Files mp3Before = Tree(stage.mp3);
    // A stale output of an earlier run must not pass for this run's.
    WriteBytes(stage.mp3 + "/current.mp3", "STALE");
    WriteBytes(stage.wav + "/Current.aiff", "STALE");

    EncodeRequest encode = stage.Encoding(
        {{"Song.wav", std::string(127, 'T')}, {"A Longer Name.wav", std::string(127, 'T')}});
    encode.autoDelete = true;
    stage.Run(encode);
    stage.Run(stage.Decoding({"Track.mp3", "A Longer Track.mp3"}));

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
  stage.Run(request);

  EXPECT_EQ(Tree(keep), (Files{{"precious.mp3", "PRECIOUS"}}));
  EXPECT_EQ(Tree(stage.wav), (Files{{"Blocked.wav", "SOURCE:Blocked.wav"}}));
  // The blocked result stays as the temporary output, the only copy of it.
  EXPECT_EQ(Tree(stage.mp3), (Files{{"A Linked Name.mp3", "SOURCE:A Linked Name.wavTAGGED"},
                                    {"Blocked.mp3", "<dir>"},
                                    {"Blocked.mp3/inside", "inside"},
                                    {"current.mp3", "SOURCE:Blocked.wav"}}));
  EXPECT_EQ(Calls(stage.home + "/tagcalls").size(), 1u);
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

  const auto calls = Calls(stage.home + "/tagcalls");
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[0].size(), 1u);
  EXPECT_EQ(calls[0][0], "\"" + stage.mp3 + "/Song.mp3\" " + block);
  // The quote in the target's name goes through a link in TMPDIR.
  ASSERT_EQ(calls[1].size(), 1u);
  const std::string& text = calls[1][0];
  const std::string link = "\"" + stage.tmp + "/zopra-tag.";
  EXPECT_EQ(text.substr(0, link.size()), link) << text;
  const std::string tail = "/tag.mp3\" " + block;
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;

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
  const std::string temporary = stage.mp3 + "/current.mp3";
  const std::string source = stage.wav + "/Song.wav";

  EncodeRequest request = stage.Encoding(Untagged({"Song.wav"}));
  request.ratePosition = -1;
  request.mono = true;
  stage.Run(request);
  request.ratePosition = 10;
  request.mono = false;
  request.hq = request.crc = true;
  stage.Run(request);

  const auto calls = Calls(stage.tool + "/calls");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{source, temporary, "-br", "-dm"}));
  EXPECT_EQ(calls[1],
            (std::vector<std::string>{source, temporary, "-br", "256000", "-hq", "-crc"}));
}

TEST(ShScriptRun, TwoJobsStartedTogetherBothFinish) {
  Stage stage;
  // Slow enough that two unguarded runs would overlap on current.mp3.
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
  // One job after the other: every start is followed by its own end.
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(stage.tool + "/order"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ("end" + lines[i].substr(5), lines[i + 1]) << ReadBytes(stage.tool + "/order");
  }
}

}  // namespace
}  // namespace zopra::jobs
