// Reading a folder of 10,000 WAV files into the Encoder panel (file list and
// pending-tag list) against a bare directory read and sort of the same folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FakeToolkit.h"
#include "platform/Host.h"
#include "shell/Form1.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 10000;

// Answers with fixed values, so the form can run without a display: one folder serves as program
// folder and current folder, "/" is the sole volume, links are ignored, and a script is reported
// as started without being run.
class BenchHost : public zopra::platform::Host {
 public:
  explicit BenchHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() override { return folder_ + "/"; }
  std::string ArgumentText() override { return ""; }
  std::shared_ptr<zopra::platform::drives::Volumes> Drives() override {
    return std::make_shared<zopra::platform::drives::FixedVolumes>(std::vector<std::string>{"/"});
  }
  std::string CurrentFolder() override { return folder_; }
  bool HasDisplay() override { return false; }
  void OpenLink(const std::string&) override {}
  bool StartScript(const zopra::platform::ScriptLaunch&) override { return true; }

 private:
  std::string folder_;
};

// Created on the first call and then reused. The process id in the name keeps runs at the same
// time apart.
const std::string& Folder() {
  static const std::string folder = [] {
    const fs::path dir = fs::temp_directory_path() / ("zopra-bench-panel-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) std::ofstream(dir / ("Track " + std::to_string(i) + ".wav"));
    return dir.string();
  }();
  return folder;
}

// The baseline applies no pattern, so "." and ".." are read and sorted too. Each pass starts with
// a new vector, so its growth is part of the time.
void BareReadAndSort(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* dir = opendir(Folder().c_str());
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BareReadAndSort)->Unit(benchmark::kMillisecond);

void EncoderPanel(benchmark::State& state) {
  zopra::platform::FakeToolkit kit;
  BenchHost host(Folder());
  zopra::shell::Form1 form(kit, host);
  for (auto _ : state) {
    // The form is built once, outside the timing; from the second pass on, this call meets lists
    // that are already filled.
    form.Dir1_Change();
    benchmark::DoNotOptimize(form.List1.ListCount());
  }
  // Checked after many passes on one form, so it catches entries piling up (20,000 after two
  // passes) as well as missing ones.
  if (form.File1.ListCount() != kFiles || form.List1.ListCount() != kFiles) {
    state.SkipWithError("the panel did not list every file");
  }
}
BENCHMARK(EncoderPanel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Left until the benchmarks are done, because both read this one folder.
  fs::remove_all(Folder());
}
