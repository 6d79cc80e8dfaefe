// Starts the encode job that Encode starts for every WAV file of a folder,
// picked without tag data as in the main window, and waits for it; no window
// watches it. The other side of the job window's cost.
// usage: zopra_bench_windowless ENCODER WAV_FOLDER MP3_FOLDER HOME_DIR
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/WaitingHost.h"
#include "jobs/Jobs.h"
#include "platform/Files.h"
#include "platform/Host.h"

using zopra::bench::WaitingHost;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: zopra_bench_windowless ENCODER WAV_FOLDER MP3_FOLDER HOME_DIR\n", stderr);
    return 2;
  }
  zopra::jobs::EncodeRequest request;
  request.encoderPath = argv[1];
  request.folder = argv[2];
  request.destination = argv[3];
  request.homeDir = argv[4];
  namespace files = zopra::platform::files;
  for (const std::string_view name : files::MatchingFiles(argv[2], "*.wav").value_or(files::NameList{})) {
    request.files.push_back(zopra::jobs::SourceFile{std::string(name), ""});
  }
  request.ratePosition = 8;  // 128000 bits/s, the main window's default
  WaitingHost host;
  const auto result = zopra::jobs::Encode(request, host);
  if (result.outcome != zopra::jobs::Outcome::Started) {
    std::fprintf(stderr, "%s: %s\n", result.title.c_str(), result.text.c_str());
    return 1;
  }
  return 0;
}
