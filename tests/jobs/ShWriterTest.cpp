#include <gtest/gtest.h>

#include <string>

#include "jobs/Jobs.h"
#include "jobs/ShWriter.h"

namespace zopra::jobs {
namespace {

std::string Same(const std::string& path) { return path; }

const std::string kHelloBlock = "Hello" + std::string(89, ' ') + "17" + std::string(31, ' ');
const ShSetting kEncoderFolder{"/opt/mp3", "/opt/mp3/.zopra-enc.lock"};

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

std::string Sh(const std::vector<Group>& groups, const ShSetting& setting = kEncoderFolder) {
  const Rendering rendering = RenderSh(groups, setting);
  EXPECT_EQ(rendering.refusal, "");
  return rendering.script;
}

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

TEST(ShWriter, EncodeScriptGuardsEveryStepAfterTheTool) {
  const std::string expected =
      "#!/bin/sh\n"
      "cd -- '/opt/mp3' || exit 1\n"
      "exec 9>>'/opt/mp3/.zopra-enc.lock' || exit 1\n"
      "flock 9 || exit 1\n"
      "if rm -f -- '/music/mp3/current.mp3' && './l3enc' '/music/wav/Song.wav' "
      "'/music/mp3/current.mp3' -br 128000 -hq -crc && test -f '/music/mp3/current.mp3' && "
      "test -s '/music/mp3/current.mp3'\n"
      "then\n"
      "  if test ! -d '/music/mp3/Song.mp3' && mv -f -- '/music/mp3/current.mp3' "
      "'/music/mp3/Song.mp3' && test -f '/music/mp3/Song.mp3'\n"
      "  then\n"
      "    rm -f -- '/music/wav/Song.wav'\n"
      "  fi\n"
      "else\n"
      "  rm -f -- '/music/mp3/current.mp3'\n"
      "fi\n"
      "if rm -f -- '/music/mp3/current.mp3' && './l3enc' '/music/wav/Another Song.wav' "
      "'/music/mp3/current.mp3' -br 128000 -hq -crc && test -f '/music/mp3/current.mp3' && "
      "test -s '/music/mp3/current.mp3'\n"
      "then\n"
      "  rm -f -- '/music/mp3/Another Song.mp3'\n"
      "  if test ! -d '/music/mp3/Another Song.mp3' && mv -f -- '/music/mp3/current.mp3' "
      "'/music/mp3/Another Song.mp3' && test -f '/music/mp3/Another Song.mp3'\n"
      "  then\n"
      "    '/opt/zopra/zopra' '\"/music/mp3/Another Song.mp3\" " +
      kHelloBlock +
      "'\n"
      "    rm -f -- '/music/wav/Another Song.wav'\n"
      "  fi\n"
      "else\n"
      "  rm -f -- '/music/mp3/current.mp3'\n"
      "fi\n";
  EXPECT_EQ(Sh(BuildEncode(LinuxEncode(), Same)), expected);
}

TEST(ShWriter, DecodeScriptRenamesOnlyAfterTheTool) {
  DecodeRequest request;
  request.decoderPath = "/opt/mp3/decoder";
  request.destination = "/music/Wave Out";
  request.folder = "/music/tunes";
  request.files = {"My Favourite Track.mp3"};
  request.formatPosition = -1;
  request.resynch = true;
  const std::string expected =
      "#!/bin/sh\n"
      "cd -- '/opt/mp3' || exit 1\n"
      "exec 9>>'/opt/mp3/.zopra-dec.lock' || exit 1\n"
      "flock 9 || exit 1\n"
      "if rm -f -- '/music/Wave Out/Current.' && './decoder' "
      "'/music/tunes/My Favourite Track.mp3' '/music/Wave Out/Current.' -sa && "
      "test -f '/music/Wave Out/Current.' && test -s '/music/Wave Out/Current.'\n"
      "then\n"
      "  rm -f -- '/music/Wave Out/My Favourite Track.'\n"
      "  test ! -d '/music/Wave Out/My Favourite Track.' && mv -f -- "
      "'/music/Wave Out/Current.' '/music/Wave Out/My Favourite Track.'\n"
      "else\n"
      "  rm -f -- '/music/Wave Out/Current.'\n"
      "fi\n";
  EXPECT_EQ(Sh(BuildDecode(request, Same), {"/opt/mp3", "/opt/mp3/.zopra-dec.lock"}), expected);
}

TEST(ShWriter, TagsATargetHoldingAQuoteThroughAQuoteFreeLink) {
  EncodeRequest request = LinuxEncode();
  request.files = {{"Say \"Hi\".wav", kHelloBlock}};
  request.autoDelete = false;
  const std::string script = Sh(BuildEncode(request, Same));
  const std::string expected =
      "  then\n"
      "    zopra_tmp=${TMPDIR:-/tmp}\n"
      "    case $zopra_tmp in *'\"'*|[!/]*) zopra_tmp=/tmp ;; esac\n"
      "    if zopra_link=$(mktemp -d \"$zopra_tmp/zopra-tag.XXXXXX\")\n"
      "    then\n"
      "      ln -s -- '/music/mp3/Say \"Hi\".mp3' \"$zopra_link/tag.mp3\" && "
      "'/opt/zopra/zopra' \"\\\"$zopra_link/tag.mp3\\\" \"'" +
      kHelloBlock +
      "'\n"
      "      rm -f -- \"$zopra_link/tag.mp3\"\n"
      "      rmdir -- \"$zopra_link\"\n"
      "    fi\n"
      "  fi\n";
  EXPECT_NE(script.find(expected), std::string::npos) << script;
}

TEST(ShWriter, RefusesANulItCannotCarry) {
  EncodeRequest request = LinuxEncode();
  request.files = {{std::string("nul\0.wav", 8), ""}};
  const Rendering rendering = RenderSh(BuildEncode(request, Same), kEncoderFolder);
  EXPECT_EQ(rendering.script, "");
  EXPECT_NE(rendering.refusal.find("NUL"), std::string::npos);
}

}  // namespace
}  // namespace zopra::jobs
