// ReadSettings over any file, then the fifteen entries written back into
// that same text and read again: what was read must survive the round trip.
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "shell/Settings.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace profile = zopra::platform::profile;
namespace text = zopra::platform::text;
using zopra::fuzz::Expect;
using zopra::shell::Settings;

// Both reads start from StartupValues of this same folder, so their defaults cannot differ.
constexpr const char* kRoot = "/";

// Ties all fifteen settings by reference, so one == compares them and nothing is copied; the tuple
// must not outlive the Settings passed in. A setting left out here would escape the round-trip
// check.
auto Fields(const Settings& s) {
  return std::tie(s.EncoderPath, s.EncLastPath, s.EncDestination, s.DecoderPath, s.DecLastPath,
                  s.DecDestination, s.LoadMode, s.DeleteWatch, s.Mono, s.CRC, s.HQ, s.AutoDelete,
                  s.Resynch, s.Ignore, s.LastTab);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so every input in the process reuses one path, which is unlinked at exit.
  static const zopra::fuzz::Scratch file("zopra.ini");
  const std::string contents(reinterpret_cast<const char*>(data), size);
  // A failed write says nothing about the reader, so the input is skipped and not reported.
  if (!zopra::testing::WriteBytes(file.Path(), contents)) return 0;

  Settings read = zopra::shell::StartupValues(kRoot);
  zopra::shell::ReadSettings(file.Path(), read);
  for (const std::string* value : {&read.EncoderPath, &read.EncLastPath, &read.EncDestination,
                                   &read.DecoderPath, &read.DecLastPath, &read.DecDestination}) {
    Expect(text::Length(*value) <= 254, "a setting holds at most 254 characters");
  }
  for (const std::string* folder :
       {&read.EncLastPath, &read.EncDestination, &read.DecLastPath, &read.DecDestination}) {
    // Cleaning a folder that was already read must change nothing; an empty one is exempt.
    Expect(folder->empty() || zopra::platform::files::CleanPath(*folder) == *folder,
           "a folder is read in its clean form");
  }
  Expect(zopra::testing::ReadBytes(file.Path()) == contents, "reading leaves the file as it was");

  // The end of a run: the fields go back through the controls that showed them.
  const zopra::shell::ControlState controls{read.EncLastPath, read.DecLastPath, read.Mono,
                                            read.HQ,          read.CRC,         read.AutoDelete,
                                            read.Resynch,     read.Ignore,      read.LastTab};
  std::string written = contents;
  for (const auto& entry : zopra::shell::SettingsEntries(read, controls)) {
    // Each entry is applied to the result of the one before, so the final text holds them all on
    // top of the fuzzed contents.
    written = profile::Apply(std::move(written), entry);
  }
  if (!zopra::testing::WriteBytes(file.Path(), written)) return 0;
  // Starts from fresh defaults and not from the first result, so an entry that fails to read back
  // shows up as a difference.
  Settings again = zopra::shell::StartupValues(kRoot);
  zopra::shell::ReadSettings(file.Path(), again);
  Expect(Fields(again) == Fields(read), "settings written back read the same");
  return 0;
}
