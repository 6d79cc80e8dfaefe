// Writes the encode script that the Encode button would write for every WAV
// file of a folder, each with tag data, without starting it.
// usage: zopra_make_encode_script ENCODER WAV_FOLDER MP3_FOLDER HOME_DIR
#include <filesystem>
#include <iostream>

#include "id3/ID3.h"
#include "jobs/Jobs.h"
#include "platform/Files.h"
#include "platform/Host.h"

namespace {

class RecordingHost : public zopra::platform::SystemHost {
 public:
  RecordingHost() : SystemHost(0, nullptr) {}
  bool StartScript(const zopra::platform::ScriptLaunch& launch) override {
    std::cout << launch.script << "\n";
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zopra_make_encode_script ENCODER WAV_FOLDER MP3_FOLDER HOME_DIR\n";
    return 2;
  }
  zopra::jobs::EncodeRequest request;
  request.encoderPath = argv[1];
  request.folder = argv[2];
  request.destination = argv[3];
  request.homeDir = argv[4];
  const auto names = zopra::platform::files::MatchingFiles(argv[2], "*.wav");
  for (const std::string_view name : names.value_or(zopra::platform::files::NameList{})) {
    const std::string entry = zopra::id3::MakeTagString(
        zopra::id3::TagFields{std::string(name), "Bench", "Twenty", "2026", "Rock", ""});
    request.files.push_back(
        zopra::jobs::SourceFile{std::string(name), zopra::id3::FieldBlock(entry)});
  }
  request.ratePosition = 8;  // 128000 bits/s
  request.hq = request.crc = true;
  RecordingHost host;
  const auto result = zopra::jobs::Encode(request, host);
  if (result.outcome != zopra::jobs::Outcome::Started) {
    std::cerr << result.title << ": " << result.text << "\n";
    return 1;
  }
  return 0;
}
