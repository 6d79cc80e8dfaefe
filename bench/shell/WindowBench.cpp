// The real program in a real window (run it under with_xvfb.sh, see run.sh)
// over big folders, for each panel:
//  - start-up: exec to the main window mapped, a full folder against an empty
//    one, beside `ls -f | sort` of the same folders;
//  - the peak memory of both starts, as bytes per listed file;
//  - a job: Ctrl+A in the file list and a click on Encode (Decode), up to the
//    tool's first start, against `stat` of the same files, with the size of
//    the job's files and the program's peak memory after it.
// Each at every size given, to show the growth. Rounds alternate the order
// of program and baseline runs, since this machine's speed drifts; the
// figures are medians over the rounds.
//
// usage: zopra_bench_window BUILD_DIR [SIZE...]   (sizes: 10000 100000)
// ZOPRA_BENCH_ROUNDS: rounds (default 5).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Drovik Zopra 1.53";
constexpr int kClientHeight = 300;
// Places in the client area, from the main window's layout.
constexpr int kListX = 192 + 120, kListY = 29 + 40;
constexpr int kJobButtonX = 368 + 8 + 32, kJobButtonY = 245 + 13 + 10;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Sleep(double seconds) {
  const timespec t{static_cast<time_t>(seconds),
                   static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&t, nullptr);
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs |argv| in |dir| with output to /dev/null; the seconds until it exits.
double TimeCommand(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("failed: " + argv.back());
  return seconds;
}

// The CPU ticks a process has used so far.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// Waits until |pid| has used no CPU for a while.
void WaitIdle(pid_t pid) {
  long last = CpuTicks(pid);
  for (int quiet = 0; quiet < 4;) {
    Sleep(0.05);
    const long now = CpuTicks(pid);
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
}

long PeakKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  Fail("no VmHWM for the program");
}

class X {
 public:
  X() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) Fail("no X display: run under tests/support/with_xvfb.sh");
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~X() { XCloseDisplay(display_); }

  void Drain() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // The main window once it is mapped, and when that was seen.
  Window WaitMapped(double timeout, double& when) {
    const double end = Now() + timeout;
    while (Now() < end) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && Named(event.xmap.window)) {
          when = Now();
          return event.xmap.window;
        }
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    Fail("the main window was not mapped");
  }

  // Where the client area of |window| starts on the screen.
  void ClientOrigin(Window window, int& x, int& y) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    Window child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
    y += attributes.height - kClientHeight;  // under the menu bar
  }

  void Focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  void Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
  }
  void Chord(KeySym modifier, KeySym key) {
    const KeyCode m = XKeysymToKeycode(display_, modifier);
    const KeyCode k = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, m, True, 0);
    XTestFakeKeyEvent(display_, k, True, 0);
    XTestFakeKeyEvent(display_, k, False, 0);
    XTestFakeKeyEvent(display_, m, False, 0);
  }
  void Flush() { XFlush(display_); }

 private:
  bool Named(Window window) {
    char* name = nullptr;
    const bool match = XFetchName(display_, window, &name) != 0 && name != nullptr &&
                       std::strcmp(name, kTitle) == 0;
    if (name != nullptr) XFree(name);
    return match;
  }

  Display* display_;
  Window root_;
};

// Ends the program however the run ends.
struct Running {
  pid_t pid;
  ~Running() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

struct Panel {
  const char* name;  // "Encoder", "Decoder"
  const char* extension;
  const char* script;  // beside the tool
  const char* log;
  int tab;
};
constexpr Panel kPanels[] = {{"Encoder", ".wav", "temp-enc.sh", "temp-enc.log", 0},
                             {"Decoder", ".mp3", "temp-dec.sh", "temp-dec.log", 1}};

std::string FileName(int i, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "Track %06d - Some Artist%s", i, extension);
  return name;
}

class Bench {
 public:
  Bench(const std::string& build, std::vector<int> sizes) : sizes_(std::move(sizes)) {
    char pattern[] = "/tmp/zopra-bench-window.XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("no temporary folder");
    work_ = pattern;
    for (const char* dir : {"prog", "tool", "out", "empty", "started", "state"}) {
      fs::create_directories(work_ / dir);
    }
    for (const char* file : {"zopra", "libzopra-qt.so"}) {
      fs::copy_file(fs::path(build) / file, work_ / "prog" / file);
    }
    // The tools mark that the job reached a file, then end the script's
    // whole process group, so a started job stops at once.
    for (const char* tool : {"l3enc", "l3dec"}) {
      std::ofstream(work_ / "tool" / tool)
          << "#!/bin/sh\n: >'" << (work_ / "started" / tool).string() << "'\nkill -KILL 0\n";
      fs::permissions(work_ / "tool" / tool, fs::perms::owner_all);
    }
    for (const Panel& panel : kPanels) {
      for (int size : sizes_) {
        const fs::path dir = Folder(panel, size);
        fs::create_directories(dir);
        std::ofstream names(NamesFile(panel, size));
        for (int i = 0; i < size; ++i) {
          const std::string name = FileName(i, panel.extension);
          close(open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
          names << name << '\n';
        }
      }
    }
  }
  ~Bench() { fs::remove_all(work_); }

  void Run(int rounds) {
    std::vector<std::function<void()>> steps;
    for (const Panel& panel : kPanels) {
      for (int size : Sizes()) {
        steps.push_back([this, &panel, size] { Start(panel, size); });
        steps.push_back([this, &panel, size] {
          const std::string dir = size == 0 ? (work_ / "empty").string() : Folder(panel, size);
          Record(panel, size, "ls", TimeCommand({"sh", "-c", "ls -f | sort"}, dir));
        });
        if (size == 0) continue;
        steps.push_back([this, &panel, size] {
          Record(panel, size, "stat",
                 TimeCommand({"xargs", "-d", "\n", "-a", NamesFile(panel, size), "stat", "--"},
                             Folder(panel, size)));
        });
      }
    }
    for (auto& step : steps) step();  // warms the caches; not counted
    samples_.clear();
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        for (auto& step : steps) step();
      } else {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
      }
      std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }
    Report(rounds);
  }

 private:
  std::vector<int> Sizes() const {
    std::vector<int> all{0};
    all.insert(all.end(), sizes_.begin(), sizes_.end());
    return all;
  }
  std::string Folder(const Panel& panel, int size) const {
    return (work_ / (std::string(panel.name) + "-" + std::to_string(size))).string();
  }
  std::string NamesFile(const Panel& panel, int size) const {
    return Folder(panel, size) + ".names";
  }

  void Record(const Panel& panel, int size, const std::string& what, double value) {
    samples_[std::string(panel.name) + "/" + std::to_string(size) + "/" + what].push_back(value);
  }
  const std::vector<double>& Samples(const Panel& panel, int size, const std::string& what) {
    return samples_[std::string(panel.name) + "/" + std::to_string(size) + "/" + what];
  }

  // One start of the program on |panel| with |size| files there (the other
  // panel's folder empty); for a full folder, then the job over all files.
  void Start(const Panel& panel, int size) {
    const std::string empty = (work_ / "empty").string();
    const std::string folder = size == 0 ? empty : Folder(panel, size);
    const fs::path tool = work_ / "tool";
    std::ofstream(work_ / "prog" / "zopra.ini")
        << "[Locations]\nEncoderPath=" << (tool / "l3enc").string()
        << "\nEncLastPath=" << (panel.tab == 0 ? folder : empty)
        << "\nEncDestination=" << (work_ / "out").string()
        << "\nDecoderPath=" << (tool / "l3dec").string()
        << "\nDecLastPath=" << (panel.tab == 1 ? folder : empty)
        << "\nDecDestination=" << (work_ / "out").string()
        << "\n[Options]\nLoadMode=1\nDeleteWatch=0\nAutoDelete=0\nLastTab=" << panel.tab << "\n";
    x_.Drain();
    const std::string program = (work_ / "prog" / "zopra").string();
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      unsetenv("QT_QPA_PLATFORM");
      // Job files may live there rather than beside the tool.
      setenv("XDG_STATE_HOME", (work_ / "state").c_str(), 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const Running running{pid};
    double mapped = 0;
    const Window window = x_.WaitMapped(60, mapped);
    Record(panel, size, "start", mapped - start);
    WaitIdle(pid);
    Record(panel, size, "peak", static_cast<double>(PeakKilobytes(pid)) * 1024);
    if (size == 0) return;
    Record(panel, size, "job", Job(panel, size, window, pid));
    WaitIdle(pid);
    Record(panel, size, "jobpeak", static_cast<double>(PeakKilobytes(pid)) * 1024);
  }

  double Job(const Panel& panel, int size, Window window, pid_t pid) {
    const fs::path tool = work_ / "tool";
    const std::string toolName = panel.tab == 0 ? "l3enc" : "l3dec";
    for (const Panel& each : kPanels) {
      fs::remove(tool / each.script);
      fs::remove(tool / each.log);
    }
    fs::remove(work_ / "started" / toolName);
    for (const auto& entry : fs::directory_iterator(work_ / "state")) fs::remove_all(entry.path());
    int originX = 0, originY = 0;
    x_.ClientOrigin(window, originX, originY);
    x_.Focus(window);
    // A click in the list gives it the focus.
    x_.Click(originX + kListX, originY + kListY);
    x_.Flush();
    WaitIdle(pid);
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, (work_ / "started").c_str(), IN_CREATE);
    const double start = Now();
    x_.Chord(XK_Control_L, XK_a);
    x_.Click(originX + kJobButtonX, originY + kJobButtonY);
    x_.Flush();
    // Up to the tool's first start for a file: the job's files are written
    // and the script runs.
    bool started = false;
    while (!started) {
      pollfd fd{watch, POLLIN, 0};
      if (poll(&fd, 1, 120000) <= 0) Fail("no " + toolName + " was started");
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && toolName == event->name) started = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    const double seconds = Now() - start;
    close(watch);
    Record(panel, size, "script", CheckJobFiles(panel, size));
    return seconds;
  }

  // A job that left files out would be fast for the wrong reason. The size
  // in bytes of the files the job wrote: the script, beside the tool or in
  // the state folder, and whatever else it wrote there.
  double CheckJobFiles(const Panel& panel, int size) {
    std::string written;
    for (const fs::path& dir : {work_ / "tool", work_ / "state"}) {
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "l3enc" || name == "l3dec") continue;
        std::ifstream in(entry.path());
        written.append(std::istreambuf_iterator<char>(in), {});
      }
    }
    for (int i : {0, size / 2, size - 1}) {
      if (written.find(FileName(i, panel.extension)) == std::string::npos) {
        Fail(std::string(panel.name) + " job leaves out " + FileName(i, panel.extension));
      }
    }
    return static_cast<double>(written.size());
  }

  void Report(int rounds) {
    std::printf("cores: %ld; rounds: %d; medians over the rounds\n", sysconf(_SC_NPROCESSORS_ONLN),
                rounds);
    for (const Panel& panel : kPanels) {
      std::printf("\n%s panel (%s files)\n", panel.name, panel.extension);
      const auto& start0 = Samples(panel, 0, "start");
      const auto& ls0 = Samples(panel, 0, "ls");
      const auto& peak0 = Samples(panel, 0, "peak");
      std::printf("  empty folder: start %.3f s, peak %.1f MB, ls -f | sort %.4f s\n",
                  Median(start0), Median(peak0) / 1e6, Median(ls0));
      std::vector<double> previousCost, previousJob;
      int previousSize = 0;
      double previousLsCost = 0, previousScript = 0;
      for (int size : sizes_) {
        const auto& start = Samples(panel, size, "start");
        const auto& ls = Samples(panel, size, "ls");
        const auto& peak = Samples(panel, size, "peak");
        const auto& job = Samples(panel, size, "job");
        const auto& stat = Samples(panel, size, "stat");
        const auto& jobPeak = Samples(panel, size, "jobpeak");
        const auto& script = Samples(panel, size, "script");
        std::vector<double> cost, lsCost, startRatio, bytes, jobRatio, jobBytes;
        for (int r = 0; r < rounds; ++r) {
          cost.push_back(start[r] - start0[r]);
          lsCost.push_back(ls[r] - ls0[r]);
          startRatio.push_back(cost.back() / lsCost.back());
          bytes.push_back((peak[r] - peak0[r]) / size);
          jobRatio.push_back(job[r] / stat[r]);
          jobBytes.push_back((jobPeak[r] - peak0[r]) / size);
        }
        std::printf("  %d files:\n", size);
        std::printf("    start-up cost %.3f s, ls -f | sort %.3f s: ratio %.2f (target <= 1.5)\n",
                    Median(cost), Median(lsCost), Median(startRatio));
        std::printf("    peak %.1f MB: %.0f bytes per file (target <= 250)\n", Median(peak) / 1e6,
                    Median(bytes));
        std::printf("    Ctrl+A and %s %.3f s, stat %.3f s: ratio %.2f (target <= 2)\n",
                    panel.tab == 0 ? "Encode" : "Decode", Median(job), Median(stat),
                    Median(jobRatio));
        std::printf(
            "    job files %.1f MB (%.0f bytes per file); peak after the job %.1f MB: %.0f "
            "bytes per file\n",
            Median(script) / 1e6, Median(script) / size, Median(jobPeak) / 1e6, Median(jobBytes));
        if (previousSize > 0) {
          std::vector<double> costGrowth, jobGrowth;
          for (int r = 0; r < rounds; ++r) {
            costGrowth.push_back(cost[r] / previousCost[r]);
            jobGrowth.push_back(job[r] / previousJob[r]);
          }
          std::printf(
              "    growth from %d files (x%.0f): start-up cost x%.1f (ls -f | sort x%.1f), job "
              "x%.1f, job files x%.1f\n",
              previousSize, static_cast<double>(size) / previousSize, Median(costGrowth),
              Median(lsCost) / previousLsCost, Median(jobGrowth), Median(script) / previousScript);
        }
        previousCost = cost;
        previousJob = job;
        previousSize = size;
        previousLsCost = Median(lsCost);
        previousScript = Median(script);
      }
    }
  }

  fs::path work_;
  std::vector<int> sizes_;
  X x_;
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BUILD_DIR [SIZE...]\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  const char* rounds = std::getenv("ZOPRA_BENCH_ROUNDS");
  try {
    Bench bench(argv[1], sizes);
    bench.Run(rounds != nullptr ? std::max(1, std::atoi(rounds)) : 5);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zopra_bench_window: %s\n", error.what());
    return 1;
  }
  return 0;
}
