#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ConfigFolder.h"
#include "platform/Profile.h"

namespace zopra::shell {

inline constexpr const char* kSettingsFileName = "zopra.ini";
// Names the per-user settings folder of a system-wide install.
inline constexpr const char* kProgramName = "zopra";

// The settings record: plain fields of the main window, read once at
// start-up and written once at its unload.
struct Settings {
  std::string EncoderPath;
  std::string EncLastPath;
  std::string EncDestination;
  std::string DecoderPath;
  std::string DecLastPath;
  std::string DecDestination;
  std::int16_t LoadMode = 1;
  std::int16_t DeleteWatch = 1;
  std::int16_t Mono = 0;
  std::int16_t CRC = 1;
  std::int16_t HQ = 1;
  std::int16_t AutoDelete = 0;
  std::int16_t Resynch = 1;
  std::int16_t Ignore = 1;
  std::int16_t LastTab = 0;
  // Hand-written only: "ID3v2=0" in [Options] keeps tag mode to the ID3v1
  // block, "ID3v2=3" has it write version 2.3 (id3::VersionOfEntry). Read
  // apart from the fifteen entries and never written, so the line stays as
  // the user wrote it.
  std::int16_t ID3v2 = 1;
  // Files a job converts at a time, from a hand-written [Options] Jobs=N;
  // 0 (the default, and what a bad value gives) is one per processor. Never
  // written: an entry the user wrote stays as it is.
  int Jobs = 0;
};

// The start-up values; |root| is the root folder of the current drive.
Settings StartupValues(const std::string& root);

// Reads every key in the reading order. A missing key keeps its value; a
// number outside 16 bits stops the reading there, leaving it and every later
// key as they were. ID3v2 is read before them and stops nothing. The four
// folders are taken in their clean form (platform::files::CleanPath).
void ReadSettings(const std::string& file, Settings& settings);

// The tool paths: a per-user file that names neither takes them from the
// shipped file (platform::config::SettingsPlace::Prepare).
std::vector<platform::config::EntryName> ToolEntries();

// What the settings file takes at the end: some entries come from the
// controls rather than the fields.
struct ControlState {
  std::string encFolder;  // Dir1
  std::string decFolder;  // Dir2
  int mono, hq, crc, autoDelete, resynch, ignore;
  int tab;
};

// The fifteen entries in the order they are written, the folders in their
// clean form.
std::vector<platform::profile::Entry> SettingsEntries(const Settings& settings,
                                                      const ControlState& controls);

}  // namespace zopra::shell
