#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/JobFiles.h"

// What the job window needs of the jobs that Encode and Decode start: each is
// known by its status file (jobs/JobStatus.h gives the format and a reader).
namespace zopra::jobs {

struct JobHandle {
  std::string id;          // "enc-20250601-140322-4242": kind, creation time, program's pid
  std::string statusFile;  // full path
  pid_t processGroup = 0;  // 0 until known: a job started in a terminal names it in its
                           // status file's process record
};

enum class JobState {
  Running,  // a process of the job holds its status file's lock (it may still be
            // waiting for an earlier job: no begin record yet)
  Ended,    // its latest run ended or was stopped
  Killed,   // neither: the job died without a last record, or never started
};

JobState StateOf(const std::string& statusFile);

// This user's jobs that are running now, oldest first.
std::vector<JobHandle> RunningJobs();

// Sends |signal| to the whole job, its tools included, through its process
// group. False when the job no longer runs or has no group of its own.
bool StopJob(const JobHandle& job, int signal = SIGTERM);

// Removes the scripts and status files of jobs that do not run, past the
// newest |keep|, from the state folder (opened here, or |folder|).
void RemoveOldJobs(std::size_t keep);
void RemoveOldJobs(const jobs::jobfiles::StateFolder& folder, std::size_t keep);

}  // namespace zopra::jobs
