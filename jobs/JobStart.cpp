#include "jobs/JobStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "jobs/JobStatus.h"
#include "jobs/ShWriter.h"
#include "platform/Files.h"
#include "platform/JobFiles.h"
#include "platform/Process.h"

namespace zopra::jobs {
namespace {

namespace files = platform::files;
namespace jobfiles = platform::jobfiles;
namespace process = platform::process;

// Scripts and status files of finished jobs kept for the user to look at.
constexpr std::size_t kKeptJobs = 32;

// strftime's %z gives +0200; the status file writes +02:00.
std::string CreatedNow() {
  std::string time = process::LocalTime("%Y-%m-%dT%H:%M:%S%z");
  if (time.size() > 2) time.insert(time.size() - 2, ":");
  return time;
}

// A new id and its status file, made anew: a second job in the same second
// gets a suffix.
std::string NewJob(const jobfiles::StateFolder& folder, const char* prefix,
                   jobfiles::Fd& statusFd) {
  const std::string base = std::string(prefix) + "-" + process::LocalTime("%Y%m%d-%H%M%S") + "-" +
                           std::to_string(getpid());
  for (int n = 1; n < 1000; ++n) {
    std::string id = n == 1 ? base : base + "-" + std::to_string(n);
    statusFd = jobfiles::CreateNew(folder, id + ".status");
    if (statusFd) return id;
  }
  return {};
}

std::string StatusHeader(const std::vector<Group>& groups, const JobType& type, std::size_t pool) {
  std::string text = status::Line(status::kFormat, {std::to_string(status::kVersion)});
  text += status::Line("kind", {type.kind});
  text += status::Line("created", {CreatedNow()});
  text += status::Line("destination", {type.destination});
  text += status::Line("pool", {std::to_string(pool)});
  text += status::Line("files", {std::to_string(groups.size())});
  for (const Group& group : groups) {
    text += status::Line("file", {std::to_string(group.index), group.source, group.targetName});
  }
  return text;
}

Result Failure(const JobType& type, std::string text) {
  return {Outcome::Failed, type.title, std::move(text), {}};
}

}  // namespace

Result StartJob(std::vector<Group> groups, const JobType& type, platform::Host& host) {
  std::string error;
  std::optional<jobfiles::StateFolder> folder = jobfiles::OpenStateFolder(error);
  if (!folder) return Failure(type, error);
  RemoveOldJobs(*folder, kKeptJobs);
  jobfiles::SweepWorkFolders(type.destination, *folder);

  Plan(groups);
  const std::size_t processors = type.jobs > 0
                                     ? static_cast<std::size_t>(type.jobs)
                                     : static_cast<std::size_t>(process::OnlineProcessors());
  const std::size_t pool = std::max<std::size_t>(1, std::min(processors, groups.size()));

  jobfiles::Fd statusFd;
  const std::string id = NewJob(*folder, type.prefix, statusFd);
  if (id.empty()) return Failure(type, "No status file could be made in\n" + folder->path);
  const std::string statusName = id + ".status";
  const std::string scriptName = id + ".sh";
  const auto abandon = [&](std::string text) {
    jobfiles::Remove(*folder, statusName);
    jobfiles::Remove(*folder, scriptName);
    return Failure(type, std::move(text));
  };

  ShSetting setting;
  setting.folder = type.toolFolder;
  setting.state = folder->path;
  setting.job = id;
  setting.log = type.log;
  setting.destination = type.destination;
  setting.kind = type.kind;
  setting.tool = type.tool;
  setting.pool = pool;
  setting.header = StatusHeader(groups, type, pool);
  Rendering rendering = RenderSh(groups, setting);
  if (!rendering.refusal.empty()) {
    jobfiles::Remove(*folder, statusName);
    return {Outcome::Refused, type.title, rendering.refusal, {}};
  }
  jobfiles::Fd scriptFd = jobfiles::CreateNew(*folder, scriptName);
  if (!scriptFd || !files::WriteAll(scriptFd.Get(), rendering.script) ||
      !files::WriteAll(statusFd.Get(), setting.header)) {
    return abandon("The job's files could not be written in\n" + folder->path);
  }
  // Files running side by side write their records through this one open
  // file: each record goes to the end, whole.
  fcntl(statusFd.Get(), F_SETFL, O_APPEND);

  JobHandle handle{id, folder->path + "/" + statusName, 0};
  platform::ScriptLaunch launch;
  launch.interpreter = "/bin/sh";
  launch.script = folder->path + "/" + scriptName;
  launch.statusFile = handle.statusFile;
  launch.workingDir = type.toolFolder;
  launch.minimized = type.loadMode == 1 || !host.HasDisplay();
  if (!launch.minimized) {
    // A terminal's script opens its files itself and names its own process.
    statusFd = jobfiles::Fd();
    launch.arguments = {launch.script};
    if (!host.StartScript(launch)) {
      return abandon("The script\n" + launch.script + "\ncould not be started.");
    }
    jobfiles::Alias(*folder, scriptName, type.script);
    return {Outcome::Started, {}, {}, handle};
  }

  // The script is read through the descriptor it was written to, so nothing
  // can take its place between the write and the start.
  jobfiles::Fd scriptRead(
      open(("/proc/self/fd/" + std::to_string(scriptFd.Get())).c_str(), O_RDONLY | O_CLOEXEC));
  jobfiles::Fd log = jobfiles::OpenAppend(*folder, type.log);
  jobfiles::Fd queue = jobfiles::OpenAppend(*folder, kQueueLock);
  if (!scriptRead || !log || !queue) {
    return abandon("The job's files in\n" + folder->path +
                   "\ncould not be opened; one of them may be a link or not a file.");
  }
  int channel[2] = {-1, -1};
  if (pipe2(channel, O_CLOEXEC) != 0) return abandon("No pipe could be made.");
  jobfiles::Fd channelRead(channel[0]), channelWrite(channel[1]);
  // Held by the script and everything it starts: a free lock is a dead job.
  jobfiles::Lock(statusFd.Get(), true, false);
  // Taken here when no job runs, so that a job started right after this one
  // cannot go first; otherwise the script waits for its turn. With the turn
  // taken, the script is spared starting the programs that take it.
  const bool ready = jobfiles::Lock(queue.Get(), true, false);
  if (ready) {
    files::WriteAll(log.Get(), LogHeading(setting, groups.size()) + ", " +
                                   process::LocalTime(kLogTimeFormat) + "\n");
  }

  launch.arguments = {"/dev/fd/" + std::to_string(kScriptFd.number),
                      ready ? "--ready" : "--queued"};
  launch.descriptors = {
      {kScriptFd.number, scriptRead.Get()},  {kLogFd.number, log.Get()},
      {kStatusFd.number, statusFd.Get()},    {kQueueFd.number, queue.Get()},
      {kEventsFd.number, channelRead.Get()}, {kReportFd.number, channelWrite.Get()}};
  const int statusOut = statusFd.Get();
  launch.started = [&handle, statusOut](pid_t pid) {
    handle.processGroup = pid;
    files::WriteAll(statusOut, status::Line("process", {std::to_string(pid), std::to_string(pid)}));
  };
  if (!host.StartScript(launch)) {
    return abandon("The script\n" + launch.script + "\ncould not be started.");
  }
  // The newest script of each kind under a fixed name, to read or run again.
  jobfiles::Alias(*folder, scriptName, type.script);
  return {Outcome::Started, {}, {}, handle};
}

}  // namespace zopra::jobs
