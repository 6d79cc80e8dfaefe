#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/Script.h"

// The POSIX shell script Linux runs. Every piece from a file or folder name,
// a tool path or tag data is single-quoted, so the shell reads it as one
// literal argument whatever bytes it holds.
namespace zopra::jobs {

// 'text', each embedded ' written as '\''. Only a NUL cannot be carried; the
// caller refuses it.
std::string ShQuote(std::string_view text);

struct ShSetting {
  std::string folder;       // the working directory: the tool's folder
  std::string state;        // the state folder with the job's files
  std::string job;          // the job's id: its status file is <job>.status
  std::string log;          // the log's name in the state folder
  std::string destination;  // where the job keeps its work folder
  std::string kind;         // "encode" or "decode"
  std::string tool;         // "encoder" or "decoder", as failure reasons name it
  std::size_t pool = 1;     // files converted at a time
  std::string tagVersion;   // the ID3v2 version the adapters write; "" none given
  std::string header;       // the status file's first records, for a run by hand
                            // that finds the file gone
};

// Every heading line of the log starts so.
inline constexpr std::string_view kLogHeadingMark = "==== ";
// How the lines that head job |job| of |kind| ("encode" or "decode") start.
std::string LogHeadingStart(std::string_view kind, std::string_view job);
// The log's heading line for a job, before the time that ends it.
std::string LogHeading(const ShSetting& setting, std::size_t files);
// How the time at the end of a heading is written, for strftime and date.
inline constexpr const char* kLogTimeFormat = "%Y-%m-%d %H:%M:%S %z";
// The descriptors that a job started by the program is given, by the names
// its script's runtime (jobs/runtime.sh) knows them by, as zopra_fd_NAME.
struct Descriptor {
  std::string_view name;
  int number;
};
inline constexpr Descriptor kEventsFd{"events", 3};  // the channel, read by the script
inline constexpr Descriptor kLogFd{"log", 4};
inline constexpr Descriptor kStatusFd{"status", 5};
inline constexpr Descriptor kQueueFd{"queue", 6};
inline constexpr Descriptor kReportFd{"report", 8};  // the channel, written by its files
inline constexpr Descriptor kScriptFd{"script", 9};  // the script itself, read from it
inline constexpr Descriptor kDescriptors[] = {kEventsFd, kLogFd,    kStatusFd,
                                              kQueueFd,  kReportFd, kScriptFd};
// The lock in the state folder that runs one user's jobs one after another.
inline constexpr const char* kQueueLock = "jobs.lock";

// The script, line feeds only, or the first piece it cannot carry. |conversions|
// come in the order the files start; up to |pool| run side by side. Each
// conversion runs its tool into a name of its own in the job's hidden work folder
// in the destination and goes on only when the tool exited 0 and left a
// non-empty output; tag mode, the rename (which replaces an older result in
// one step) and the source delete follow, the source going only once the
// renamed result exists and is tagged. Each file's output is kept apart
// and put into the log whole when the file ends, and its outcome goes into
// the status file.
//
// Started by Zopra, the script gets its files as descriptors; run by hand
// (sh SCRIPT) it opens them itself and does the same job again.
//
// Tag mode tags the result before its rename, from inside the work folder
// and by the result's own name there: a number and the extension, which hold
// no double quote (tag mode's path ends at the first one), and which no name
// in the destination can lead elsewhere.
Rendering RenderSh(const std::vector<FileConversion>& conversions, const ShSetting& setting);

}  // namespace zopra::jobs
