#pragma once
// What the encoder and decoder adapters share: their messages, the checks of
// SOURCE and OUTPUT, the work folder beside OUTPUT that a run killed outright
// leaves for the next run to remove, the signals that end a run, and the
// programs a run starts, which end with it.
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zopra::adapter {

// NAME heads every message; work folders are PREFIX and six characters.
void Begin(const char* name, std::string_view workPrefix);
// The NAME given to Begin.
const char* ProgramName();

void WriteToStandardError(std::string_view text);
// Whether TEXT is one or more digits 0 to 9.
bool AllDigits(std::string_view text);
// The lines of TEXT, without their line breaks.
std::vector<std::string_view> Lines(std::string_view text);
// Whether the first SIZE bytes of a file, 22 or more, begin a WAV file of
// plain samples (PCM, floating point or the extensible kind).
bool PlainWavStart(const unsigned char* head, std::size_t size);
std::string Quoted(const std::string& name);
[[noreturn]] void Usage(const std::string& usage, const std::string& problem = {});
// Ends the run with STATUS, removing the work folder.
[[noreturn]] void Finish(int status);
// STOP runs once, first, when the run ends through Finish (and so Fail or a
// signal check), to end a thread the run started: the process must not exit
// under it while it is inside a library. An empty STOP clears it.
void BeforeFinish(std::function<void()> stop);
[[noreturn]] void Fail(const std::string& problem);

// Reads FD until SIZE bytes or its end; gives how many it read.
std::size_t ReadUpTo(int fd, void* buffer, std::size_t size);
// All of FD, from its start.
std::string ReadAll(int fd);

// The full path of PROGRAM as the shell would find it on PATH; fails the run
// naming PACKAGE when there is none.
std::string Need(const std::string& program, const std::string& package);

// SOURCE and OUTPUT as given, for messages, their paths, which never start
// with '-', and the folder OUTPUT goes in.
struct Paths {
  std::string src, out;
  std::string srcPath, outPath, outDir;
};
// Fails the run unless SOURCE is a readable file (of KIND, for messages) and
// OUTPUT may be written in a folder that exists.
Paths CheckPaths(const std::string& src, const std::string& out, const char* kind);

// The work folder beside OUTPUT, made the first time one is needed, with an
// owner record naming this run; the path reaches it through the descriptor
// the run holds, whatever another account does to its name meanwhile. Runs
// killed outright leave theirs: the first call removes those beside OUTPUT,
// and only those, unless others could rename things there.
const std::string& NeedWorkFolder(const Paths& paths);

// In a job that names the result's target (platform::kTargetVariable), gives
// the finished result at OUTPUT that name instead, in place of an older file
// of that name in one step, so that the job starts no program for the
// rename; a second name of it where the job asks (platform::kPlacedVariable)
// tells the job so. Where the target cannot take it (a folder has its name),
// the result stays at OUTPUT, for the job's own rename to try and report.
void PlaceAtTarget(const Paths& paths);

// HUP, INT and TERM, unless ignored by whoever started the run, end it and
// the program it runs; the run acts on them at its next check.
void CatchEndingSignals();
bool Signalled();
void CheckSignal();

// Runs PROGRAM with ARGS, standard input, output and error from IN, OUT and
// ERR (when not -1), tied to this process so that it dies with it even when
// this one is killed outright. Gives its exit status, as the shell would:
// 128 + the signal that ended it.
int Run(const std::string& program, const std::vector<std::string>& args, int in, int out, int err);

}  // namespace zopra::adapter
