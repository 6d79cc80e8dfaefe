#pragma once

#include <string>
#include <vector>

#include "jobs/Jobs.h"

namespace zopra::jobs {

// What differs between the encode and the decode job when one starts.
struct JobType {
  const char* kind;    // "encode": the status file's kind, the log's heading
  const char* prefix;  // "enc": the start of the job's id
  const char* tool;    // "encoder": as failure reasons name the tool
  const char* script;  // the fixed name of the newest script of this kind
  const char* log;
  const char* title;  // of a message box
  std::string toolFolder{}, destination{};
  std::string tagVersion{};  // for the adapters: "0", "3" or "4"; "" says nothing
  int jobs = 0;
};

// Writes the job's script and status file into the state folder and starts
// the script; |conversions| in the order they start (Plan). Encode and Decode
// have checked the selection, the tool and the destination.
Result StartJob(const std::vector<FileConversion>& conversions, const JobType& type,
                platform::Host& host);

}  // namespace zopra::jobs
