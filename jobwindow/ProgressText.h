#pragma once

#include <cstdint>
#include <string>

#include "jobs/JobStatus.h"

// The words a job window shows for the progress of its job.
namespace zopra::jobwindow {

// "Waiting to encode 12 files", "Encoding 3 of 12", then the summary.
std::string CaptionOf(const jobs::status::Progress& progress);
// "11 encoded, 1 failed"; stopped files are counted once there are any.
std::string SummaryOf(const jobs::status::Progress& progress);
// What is going on now, in a few words.
std::string StatusOf(const jobs::status::Progress& progress);
// A file's state as its row says it: "Waiting", "Working", "Done"...
const char* StateText(jobs::status::FileState state);
// The same, with how far a working file has got when its tool says: "Working 37 %".
std::string RowStateText(const jobs::status::FileProgress& file);
// ", about 1:10 left" once |seconds| of work have gone |fraction| of the way,
// for the end of the status text;
// enough to tell; "" before.
std::string LeftText(std::int64_t seconds, double fraction);

// "0:42", "12:05", "1:02:03".
std::string ElapsedText(std::int64_t seconds);

}  // namespace zopra::jobwindow
