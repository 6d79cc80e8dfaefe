#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/JobControl.h"
#include "jobs/Script.h"
#include "platform/Host.h"

// The encode and decode jobs: each writes a script that runs the outside
// tool once per selected file, starts it and returns at once.
namespace zopra::jobs {

struct SourceFile {
  std::string name;
  std::string fieldBlock;  // "" → no tag-mode line
};

// The encode-rate list, in its order: what it shows and what the tool line
// carries for it. Past the constant rates come lame's VBR qualities.
struct EncodeRate {
  const char* text;
  const char* option;
  const char* value;
};
inline constexpr EncodeRate kEncodeRates[] = {
    {"8000 bits/s", "-br", "8000"},        {"16000 bits/s", "-br", "16000"},
    {"24000 bits/s", "-br", "24000"},      {"32000 bits/s", "-br", "32000"},
    {"56000 bits/s", "-br", "56000"},      {"64000 bits/s", "-br", "64000"},
    {"96000 bits/s", "-br", "96000"},      {"112000 bits/s", "-br", "112000"},
    {"128000 bits/s", "-br", "128000"},    {"192000 bits/s", "-br", "192000"},
    {"256000 bits/s", "-br", "256000"},    {"320000 bits/s", "-br", "320000"},
    {"V0 (~245 kbit/s)", "-vbr", "0"},     {"V2 (~190 kbit/s)", "-vbr", "2"},
    {"V4 (~165 kbit/s)", "-vbr", "4"},
};

struct EncodeRequest {
  std::string encoderPath, destination, homeDir, folder;  // folder: no trailing '/', except "/"
  std::vector<SourceFile> files;                          // the selected entries, in list order
  int ratePosition = -1;                                  // Combo1's ListIndex
  bool mono = false, hq = false, crc = false, autoDelete = false;
  int jobs = 0;  // files at a time; 0: one per online processor
  int id3v2 = 1;  // the ID3v2 entry of the settings: 0 none, 3 version 2.3, else 2.4
};

struct DecodeRequest {
  std::string decoderPath, destination, folder;
  std::vector<std::string> files;
  int formatPosition = -1;
  bool resynch = false, ignore = false;
  int jobs = 0;
};

enum class Outcome { Started, NothingSelected, ToolMissing, BadDestination, Refused, Failed };

// |text| "" → no message box; otherwise shown with an exclamation icon and OK.
struct Result {
  Outcome outcome;
  std::string title;
  std::string text;
  JobHandle job;  // the job started, for Started
};

// A tool is there when its path, trimmed of spaces, is not empty and names
// an ordinary file as stored.
bool ToolAvailable(const std::string& path);
// Why a job cannot run the tool at |path|: "" when it can; else what is wrong,
// to follow the path in a sentence ("could not be found").
std::string ToolProblem(const std::string& path);

Result Encode(const EncodeRequest& request, platform::Host& host);
Result Decode(const DecodeRequest& request, platform::Host& host);

// How paths are spelt for the interpreter the conversions are meant for.
struct Flavour {
  char separator;
  const char* programName;  // the program's own executable in HomeDir, for tag mode
  // Whether the tool's file name loses its outer blanks. Linux keeps them: a
  // name with a blank at either end is another file, the one the check found.
  bool trimsToolName;
};
inline constexpr Flavour kLinux{'/', "zopra", false};
inline constexpr Flavour kWindows{'\\', "zopra.exe", true};

// What one look at a path gives: the form the script carries ("" when the
// path does not exist) and, for a source, its size in bytes.
struct PathLook {
  std::string form;
  std::uint64_t size = 0;
};
using PathLookup = std::function<PathLook(const std::string&)>;
// Only the form.
using ShortPathLookup = std::function<std::string(const std::string&)>;
// Linux's look: a path that exists is its own form; one stat gives both.
PathLook LookAt(const std::string& path);

// One conversion per selected file, in order. The short destination is looked up
// once, each source once.
std::vector<FileConversion> BuildEncode(const EncodeRequest& request, const PathLookup& look,
                                        const Flavour& flavour = kLinux);
std::vector<FileConversion> BuildDecode(const DecodeRequest& request, const PathLookup& look,
                                        const Flavour& flavour = kLinux);
std::vector<FileConversion> BuildEncode(const EncodeRequest& request,
                                        const ShortPathLookup& shortPath,
                                        const Flavour& flavour = kLinux);
std::vector<FileConversion> BuildDecode(const DecodeRequest& request,
                                        const ShortPathLookup& shortPath,
                                        const Flavour& flavour = kLinux);

// The order a Linux job starts its conversions in, the longest source first (the
// selection's order among equals), and the failure of every conversion whose
// target another conversion earlier in the selection already has.
void Plan(std::vector<FileConversion>& conversions);

// The job files' names in the state folder, beside each job's own script
// (<id>.sh) and status file (<id>.status). The fixed script names are the
// newest job's of each kind.
inline constexpr const char* kEncodeScript = "temp-enc.sh";
inline constexpr const char* kEncodeLog = "temp-enc.log";
inline constexpr const char* kDecodeScript = "temp-dec.sh";
inline constexpr const char* kDecodeLog = "temp-dec.log";

}  // namespace zopra::jobs
