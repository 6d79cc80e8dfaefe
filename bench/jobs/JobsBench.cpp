// Writing the encode script for 10,000 selected files in one folder against
// a bare stat of each of those files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/Jobs.h"
#include "jobs/ShWriter.h"
#include "jobs/ZOPRAmodule1.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;
namespace jobs = zopra::jobs;
// Sets both how many files the stage holds and which name EncodeScript looks for at the end, so
// the two stay in step when it changes.
constexpr int kFiles = 10000;

// The three folders and root are full paths; names holds bare file names in the order they were
// created, which callers join to wav themselves.
struct Stage {
  std::string root, wav, mp3, tool;
  std::vector<std::string> names;
};

// The static is filled on the first call and shared by every benchmark, so the 10,000 files are
// created once per process. Each benchmark calls this before its timed loop, which keeps that cost
// out of the figures.
const Stage& Folder() {
  static const Stage stage = [] {
    Stage s;
    s.root =
        (fs::temp_directory_path() / ("zopra-bench-jobs-" + std::to_string(getpid()))).string();
    s.wav = s.root + "/wav";
    s.mp3 = s.root + "/mp3";
    s.tool = s.root + "/tool";
    for (const auto& dir : {s.wav, s.mp3, s.tool}) fs::create_directories(dir);
    // Empty, because the script is only rendered here and never run.
    std::ofstream(s.tool + "/l3enc");
    for (int i = 0; i < kFiles; ++i) {
      // The spaces and the apostrophe are special to a shell, so each name has to be quoted in the
      // script.
      s.names.push_back("Track " + std::to_string(i) + " - Some Artist's Song.wav");
      std::ofstream(s.wav + "/" + s.names.back());
    }
    return s;
  }();
  return stage;
}

// Every line a conversion can have: a long name, tag data and automatic delete.
jobs::EncodeRequest Request() {
  const Stage& stage = Folder();
  jobs::EncodeRequest request;
  request.encoderPath = stage.tool + "/l3enc";
  request.destination = stage.mp3;
  request.homeDir = stage.root + "/";
  request.folder = stage.wav;
  // 127 characters: "Hello" padded to 94, "17" at offsets 94 and 95, then 31 spaces.
  const std::string block = "Hello" + std::string(89, ' ') + "17" + std::string(31, ' ');
  for (const auto& name : stage.names) request.files.push_back({name, block});
  request.ratePosition = 8;
  request.hq = request.crc = request.autoDelete = true;
  return request;
}

void StatFiles(benchmark::State& state) {
  const Stage& stage = Folder();
  for (auto _ : state) {
    int found = 0;
    for (const auto& name : stage.names) {
      struct stat st {};
      // Adds 1 for each stat that returns 0. Joining the path is timed along with the call.
      found += stat((stage.wav + "/" + name).c_str(), &st) == 0;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(StatFiles)->Unit(benchmark::kMillisecond);

// What the encode job does before it writes the file.
jobs::Rendering Script(const jobs::EncodeRequest& request) {
  std::vector<jobs::FileConversion> conversions = jobs::BuildEncode(request, jobs::LookAt);
  // Must come between building and rendering, since RenderSh reads the same conversions.
  jobs::Plan(conversions);
  jobs::ShSetting setting;
  setting.folder = Folder().tool;
  setting.state = Folder().tool;
  setting.job = "enc-bench";
  setting.log = jobs::kEncodeLog;
  setting.destination = Folder().tool;
  setting.kind = "encode";
  setting.tool = "encoder";
  setting.pool = 8;
  return jobs::RenderSh(conversions, setting);
}

void EncodeScript(benchmark::State& state) {
  const jobs::EncodeRequest request = Request();
  for (auto _ : state) {
    const auto rendering = Script(request);
    benchmark::DoNotOptimize(rendering.script.data());
  }
  // Renders once more outside the timing and looks for the last file, "Track 9999 ", so a script
  // cut short is reported as an error rather than as a good time.
  if (Script(request).script.find("Track " + std::to_string(kFiles - 1) + " ") ==
      std::string::npos) {
    state.SkipWithError("the script does not hold every file");
  }
}
BENCHMARK(EncodeScript)->Unit(benchmark::kMillisecond);

// With the file replaced on disk as the job does it, which depends on the
// file system as much as on the program.
void EncodeScriptToDisk(benchmark::State& state) {
  const jobs::EncodeRequest request = Request();
  const std::string path = Folder().tool + "/" + jobs::kEncodeScript;
  for (auto _ : state) {
    const auto rendering = Script(request);
    benchmark::DoNotOptimize(zopra::platform::files::ReplaceFile(path, rendering.script));
  }
}
BENCHMARK(EncodeScriptToDisk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the last benchmark, since they all share the stage. If none of them ran, this call
  // first creates it.
  fs::remove_all(Folder().root);
}
