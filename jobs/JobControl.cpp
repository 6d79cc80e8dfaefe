/*
 * Tells which jobs of the state folder are alive, signals them and clears old ones away. Two
 * sources are combined: the lock on a job's status file shows whether a process still holds it,
 * and the records inside give its end, process group and destination. Each question reads both
 * afresh, so nothing is cached between calls.
 */
#include "jobs/JobControl.h"

#include <algorithm>
#include <optional>

#include "jobs/JobFiles.h"
#include "jobs/JobStatus.h"
#include "platform/Process.h"

namespace zopra::jobs {
namespace {

constexpr std::string_view kStatusSuffix = ".status";

// What the status file says so far.
status::Progress ProgressOf(const std::string& statusFile) {
  status::Progress progress;
  std::uint64_t offset = 0;
  // Records arrive in pieces; a read that leaves the offset where it was means nothing more can be
  // taken.
  for (;;) {
    const status::Reading reading = status::Read(statusFile, offset);
    for (const auto& record : reading.records) progress.Apply(record);
    if (reading.next == offset) break;
    offset = reading.next;
  }
  return progress;
}

// The jobs of the state folder, oldest first: names sort by creation time
// after the kind.
std::vector<std::string> JobIds(const jobfiles::StateFolder& folder) {
  std::vector<std::string> ids;
  for (std::string name : jobfiles::Names(folder, kStatusSuffix)) {
    name.resize(name.size() - kStatusSuffix.size());
    ids.push_back(std::move(name));
  }
  // Drops the kind, so that "enc-20250601-140322-4242" and "dec-20250601-140500-4250" compare from
  // the date on and the enc job comes first.
  const auto time = [](const std::string& id) {
    const auto dash = id.find('-');
    return dash == std::string::npos ? id : id.substr(dash + 1);
  };
  std::sort(ids.begin(), ids.end(),
            [&](const std::string& a, const std::string& b) { return time(a) < time(b); });
  return ids;
}

std::optional<jobfiles::StateFolder> OpenFolder() {
  std::string error;
  return jobfiles::OpenStateFolder(error);
}

}  // namespace

JobState StateOf(const std::string& statusFile) {
  // The lock is asked before the records: once it is free, no holder is left to add an end record.
  if (jobfiles::LockHeld(statusFile).value_or(false)) return JobState::Running;
  return ProgressOf(statusFile).finished ? JobState::Ended : JobState::Killed;
}

std::vector<JobHandle> RunningJobs() {
  std::vector<JobHandle> running;
  const auto folder = OpenFolder();
  if (!folder) return running;
  for (const std::string& id : JobIds(*folder)) {
    const std::string file = folder->path + "/" + id + std::string(kStatusSuffix);
    if (!jobfiles::LockHeld(file).value_or(false)) continue;
    running.push_back({id, file, ProgressOf(file).processGroup});
  }
  return running;
}

bool StopJob(const JobHandle& job, int signal) {
  if (!jobfiles::LockHeld(job.statusFile).value_or(false)) return false;
  // The latest run's group: a job run again by hand has a new one.
  const pid_t group = ProgressOf(job.statusFile).processGroup;
  // Group 0 means no process record was read. To the system's kill call, 0 and -1 address the
  // caller's own group and every process it may signal, so low values must not get through.
  return group > 1 && platform::process::SignalGroup(group, signal);
}

void RemoveOldJobs(std::size_t keep) {
  if (const auto folder = OpenFolder()) RemoveOldJobs(*folder, keep);
}

void RemoveOldJobs(const jobfiles::StateFolder& folder, std::size_t keep) {
  const std::vector<std::string> ids = JobIds(folder);
  // Adding to i avoids an unsigned underflow when there are fewer jobs than |keep|. With 35 ids
  // and keep 32, indexes 0 to 2 are visited, the oldest three.
  for (std::size_t i = 0; i + keep < ids.size(); ++i) {
    const std::string status = ids[i] + std::string(kStatusSuffix);
    // A lock that cannot be examined counts as held here, unlike above, because the wrong guess
    // would delete a live job's files.
    if (jobfiles::LockHeld(folder.path + "/" + status).value_or(true)) continue;
    // Its leftover work folders can be told dead only while its status is here.
    const std::string destination = ProgressOf(folder.path + "/" + status).destination;
    if (!destination.empty()) jobfiles::SweepWorkFolders(destination, folder);
    jobfiles::Remove(folder, ids[i] + ".sh");
    // Goes last: jobs are listed by their status files, so a script left without one would not be
    // found again.
    jobfiles::Remove(folder, status);
  }
}

}  // namespace zopra::jobs
