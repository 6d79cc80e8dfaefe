#include "jobs/JobStart.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "jobs/JobFiles.h"
#include "jobs/JobStatus.h"
#include "jobs/ShWriter.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace zopra::jobs {
namespace {

namespace files = platform::files;
namespace process = platform::process;

// Scripts and status files of finished jobs kept for the user to look at.
constexpr std::size_t kKeptJobs = 32;

// strftime's %z gives +0200; the status file writes +02:00.
std::string CreatedNow() {
  std::string time = process::LocalTime("%Y-%m-%dT%H:%M:%S%z");
  if (time.size() > 2) time.insert(time.size() - 2, ":");
  return time;
}

std::string StatusHeader(const std::vector<FileConversion>& conversions, const JobType& type,
                         std::size_t pool) {
  std::string text = status::Line(status::kFormat, {std::to_string(status::kVersion)});
  text += status::Line("kind", {type.kind});
  text += status::Line("created", {CreatedNow()});
  text += status::Line("destination", {type.destination});
  text += status::Line("pool", {std::to_string(pool)});
  text += status::Line("files", {std::to_string(conversions.size())});
  for (const FileConversion& conversion : conversions) {
    text += status::Line("file", {std::to_string(conversion.index), conversion.source,
                                  conversion.targetName, std::to_string(conversion.size)});
  }
  return text;
}

Result Failure(const JobType& type, std::string text) {
  return {Outcome::Failed, type.title, std::move(text), {}};
}

// The Jobs entry's count, else one per processor; but a job of at most twice
// as many files as processors, an album, runs them all at once: they share
// the processors, where the last of them would run alone while the others
// idle.
std::size_t PoolSize(const JobType& type, std::size_t files) {
  if (type.jobs > 0) {
    return std::max<std::size_t>(1, std::min(static_cast<std::size_t>(type.jobs), files));
  }
  const auto processors = static_cast<std::size_t>(std::max(process::OnlineProcessors(), 1));
  return std::max<std::size_t>(1, files <= 2 * processors ? files : processors);
}

// A job's files in the state folder while it is being started: its status
// file and script, removed again unless the start succeeds.
class NewJobFiles {
 public:
  explicit NewJobFiles(const jobfiles::StateFolder& folder) : folder_(folder) {}
  ~NewJobFiles() {
    if (kept_) return;
    if (!id_.empty()) jobfiles::Remove(folder_, StatusName());
    if (script_) jobfiles::Remove(folder_, ScriptName());
  }
  NewJobFiles(const NewJobFiles&) = delete;
  NewJobFiles& operator=(const NewJobFiles&) = delete;

  // A new id and its status file, made anew: a second job in the same second
  // gets a suffix.
  bool Create(const char* prefix) {
    const std::string base = std::string(prefix) + "-" + process::LocalTime("%Y%m%d-%H%M%S") + "-" +
                             std::to_string(process::ProcessId());
    for (int n = 1; n < 1000 && id_.empty(); ++n) {
      const std::string id = n == 1 ? base : base + "-" + std::to_string(n);
      status_ = jobfiles::CreateNew(folder_, id + ".status");
      if (status_) id_ = id;
    }
    return !id_.empty();
  }
  // The script and the status file's first records.
  bool Write(const std::string& script, const std::string& header) {
    script_ = jobfiles::CreateNew(folder_, ScriptName());
    if (!script_ || !files::WriteAll(script_.Get(), script) ||
        !files::WriteAll(status_.Get(), header)) {
      return false;
    }
    // Files running side by side write their records through this one open
    // file: each record goes to the end, whole.
    platform::handles::AppendOnly(status_.Get());
    return true;
  }
  // The script read through the descriptor it was written to, so that
  // nothing can take its place between the write and the start.
  jobfiles::Fd ScriptToRead() const { return platform::handles::Reopen(script_.Get()); }
  void Keep() { kept_ = true; }

  const std::string& Id() const { return id_; }
  std::string StatusName() const { return id_ + ".status"; }
  std::string ScriptName() const { return id_ + ".sh"; }
  std::string Path(const std::string& name) const { return folder_.path + "/" + name; }
  int Status() const { return status_.Get(); }

 private:
  const jobfiles::StateFolder& folder_;
  std::string id_;
  jobfiles::Fd status_, script_;
  bool kept_ = false;
};

// The descriptors the script is handed; see kDescriptors.
struct JobDescriptors {
  jobfiles::Fd script, log, queue, events, report;
};

std::optional<JobDescriptors> OpenDescriptors(const jobfiles::StateFolder& folder,
                                              const NewJobFiles& job, const JobType& type) {
  JobDescriptors fds{job.ScriptToRead(),
                     jobfiles::OpenAppend(folder, type.log),
                     jobfiles::OpenAppend(folder, kQueueLock),
                     {},
                     {}};
  if (!fds.script || !fds.log || !fds.queue || !platform::handles::Pipe(fds.events, fds.report)) {
    return {};
  }
  return fds;
}

}  // namespace

Result StartJob(const std::vector<FileConversion>& conversions, const JobType& type,
                platform::Host& host) {
  std::string error;
  std::optional<jobfiles::StateFolder> folder = jobfiles::OpenStateFolder(error);
  if (!folder) return Failure(type, error);
  RemoveOldJobs(*folder, kKeptJobs);
  jobfiles::SweepWorkFolders(type.destination, *folder);

  NewJobFiles job(*folder);
  if (!job.Create(type.prefix))
    return Failure(type, "No status file could be made in\n" + folder->path);
  ShSetting setting;
  setting.folder = type.toolFolder;
  setting.state = folder->path;
  setting.job = job.Id();
  setting.log = type.log;
  setting.destination = type.destination;
  setting.kind = type.kind;
  setting.tool = type.tool;
  setting.tagVersion = type.tagVersion;
  setting.pool = PoolSize(type, conversions.size());
  setting.header = StatusHeader(conversions, type, setting.pool);
  const Rendering rendering = RenderSh(conversions, setting);
  if (!rendering.refusal.empty()) return {Outcome::Refused, type.title, rendering.refusal, {}};
  if (!job.Write(rendering.script, setting.header)) {
    return Failure(type, "The job's files could not be written in\n" + folder->path);
  }
  std::optional<JobDescriptors> fds = OpenDescriptors(*folder, job, type);
  if (!fds) {
    return Failure(type, "The job's files in\n" + folder->path +
                             "\ncould not be opened; one of them may be a link or not a file.");
  }

  // Held by the script and everything it starts: a free lock is a dead job.
  jobfiles::Lock(job.Status(), true, false);
  // Taken here when no job runs, so that a job started right after this one
  // cannot go first; otherwise the script waits for its turn. With the turn
  // taken, the script is spared starting the programs that take it.
  const bool ready = jobfiles::Lock(fds->queue.Get(), true, false);
  if (ready) {
    files::WriteAll(fds->log.Get(), LogHeading(setting, conversions.size()) + ", " +
                                        process::LocalTime(kLogTimeFormat) + "\n");
  }

  JobHandle handle{job.Id(), job.Path(job.StatusName()), 0};
  platform::ScriptLaunch launch;
  launch.interpreter = "/bin/sh";
  launch.script = job.Path(job.ScriptName());
  launch.statusFile = handle.statusFile;
  launch.workingDir = type.toolFolder;
  launch.arguments = {"/dev/fd/" + std::to_string(kScriptFd.number),
                      ready ? "--ready" : "--queued"};
  launch.descriptors = {
      {kScriptFd.number, fds->script.Get()}, {kLogFd.number, fds->log.Get()},
      {kStatusFd.number, job.Status()},      {kQueueFd.number, fds->queue.Get()},
      {kEventsFd.number, fds->events.Get()}, {kReportFd.number, fds->report.Get()}};
  const int statusOut = job.Status();
  launch.started = [&handle, statusOut](pid_t pid) {
    handle.processGroup = pid;
    files::WriteAll(statusOut, status::Line("process", {std::to_string(pid), std::to_string(pid)}));
  };
  if (!host.StartScript(launch)) {
    return Failure(type, "The script\n" + launch.script + "\ncould not be started.");
  }
  job.Keep();
  // The newest script of each kind under a fixed name, to read or run again.
  jobfiles::Alias(*folder, job.ScriptName(), type.script);
  return {Outcome::Started, {}, {}, handle};
}

}  // namespace zopra::jobs
