// Runs the encode or decode job that the Encode or Decode button would start
// for every WAV (or MP3) file of a folder, each WAV with tag data unless the
// encode is plain or untagged, and waits for its script to end, as the program starts it
// without a window. Prints
// the nanoseconds from the press of the button, as it were, to the job's
// end: the user's window is running already, this program's own start is
// no part of what the user waits for.
// usage: zopra_bench_job encode|untagged-encode|plain-encode ENCODER WAV_FOLDER MP3_FOLDER HOME_DIR
//        JOBS
//        zopra_bench_job decode DECODER MP3_FOLDER OUT_FOLDER FORMAT JOBS
// FORMAT is the Decoder tab's list position: 0 WAV, 1 SND, 2 AIFF, 3 AIFC.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/WaitingHost.h"
#include "id3/ID3.h"
#include "jobs/Jobs.h"
#include "platform/Files.h"
#include "platform/Host.h"

namespace {

namespace files = zopra::platform::files;
using zopra::bench::WaitingHost;

using Clock = std::chrono::steady_clock;

int Finish(const zopra::jobs::Result& result, const WaitingHost& host, Clock::time_point start) {
  if (result.outcome != zopra::jobs::Outcome::Started) {
    std::cerr << result.title << ": " << result.text << "\n";
    return 1;
  }
  std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()
            << "\n";
  return host.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: zopra_bench_job encode|untagged-encode|plain-encode ENCODER WAV_FOLDER "
                 "MP3_FOLDER HOME_DIR JOBS\n"
                 "       zopra_bench_job decode DECODER MP3_FOLDER OUT_FOLDER FORMAT JOBS\n";
    return 2;
  }
  const std::string kind = argv[1];
  WaitingHost host;
  // "plain-encode": no tag data and no switches, as the main window picks
  // files at first; "untagged-encode": the switches, but no tag data.
  if (kind == "encode" || kind == "untagged-encode" || kind == "plain-encode") {
    const bool plain = kind == "plain-encode";
    const bool tagged = kind == "encode";
    zopra::jobs::EncodeRequest request;
    request.encoderPath = argv[2];
    request.folder = argv[3];
    request.destination = argv[4];
    request.homeDir = argv[5];
    request.jobs = std::atoi(argv[6]);
    for (const std::string_view name :
         files::MatchingFiles(argv[3], files::kSourcePattern).value_or(files::NameList{})) {
      const std::string entry = zopra::id3::MakeTagString(
          zopra::id3::TagFields{std::string(name), "Bench", "Twenty", "2026", "Rock", ""});
      request.files.push_back(zopra::jobs::SourceFile{
          std::string(name), tagged ? zopra::id3::FieldBlock(entry) : std::string()});
    }
    request.ratePosition = 8;  // 128000 bits/s
    request.hq = request.crc = !plain;
    const Clock::time_point start = Clock::now();
    return Finish(zopra::jobs::Encode(request, host), host, start);
  }
  zopra::jobs::DecodeRequest request;
  request.decoderPath = argv[2];
  request.folder = argv[3];
  request.destination = argv[4];
  request.formatPosition = std::atoi(argv[5]);
  request.jobs = std::atoi(argv[6]);
  for (const std::string_view name :
       files::MatchingFiles(argv[3], "*.mp3").value_or(files::NameList{})) {
    request.files.emplace_back(name);
  }
  request.resynch = request.ignore = true;
  const Clock::time_point start = Clock::now();
  return Finish(zopra::jobs::Decode(request, host), host, start);
}
