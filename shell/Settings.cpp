/*
 * Carries the settings from start-up values through the settings file and back to a list of
 * entries to write. ReadSettings only overwrites what it finds, so the record must first be filled
 * by StartupValues. SettingsEntries then combines that record with the state of the controls.
 */
#include "shell/Settings.h"

#include <optional>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::shell {
namespace {

constexpr const char* kLocations = "Locations";
constexpr const char* kOptions = "Options";

// The reader trims tabs around a value; inside a number they are blanks too.
std::string TabsAsBlanks(std::string text) {
  for (char& c : text) {
    if (c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

Settings StartupValues(const std::string& root) {
  Settings settings;
  // Only the four folders depend on the root; the tool paths stay empty and the numbers keep their
  // initial values from the struct.
  settings.EncLastPath = root;
  settings.DecLastPath = root;
  settings.EncDestination = root;
  settings.DecDestination = root;
  return settings;
}

void ReadSettings(const std::string& file, Settings& s) {
  namespace profile = platform::profile;
  namespace text = platform::text;
  // One read of the file serves every key.
  const auto contents = platform::files::ReadFile(file);
  // An unreadable file leaves the whole record untouched, folders included.
  if (!contents) return;
  const profile::Index entries(*contents);
  if (auto value = entries.Lookup(kOptions, "ID3v2")) {
    if (const auto number = text::ToInt16(text::Val(*value))) s.ID3v2 = *number;
  }
  if (const auto jobs = entries.Lookup(kOptions, "Jobs")) {
    const auto number = text::ToInt16(text::Val(*jobs));
    // Jobs=4 gives 4, while 0, -2 and 70000, which is outside 16 bits, all give 0.
    s.Jobs = number && *number > 0 ? *number : 0;
  }
  for (auto [key, field] : {std::pair{"EncoderPath", &s.EncoderPath},
                            {"EncLastPath", &s.EncLastPath},
                            {"EncDestination", &s.EncDestination},
                            {"DecoderPath", &s.DecoderPath},
                            {"DecLastPath", &s.DecLastPath},
                            {"DecDestination", &s.DecDestination}}) {
    if (auto value = entries.Lookup(kLocations, key)) *field = std::move(*value);
  }
  // This runs whether or not the file named the folders, so start-up values are cleaned too. The
  // tool paths are left as written.
  for (std::string* folder :
       {&s.EncLastPath, &s.EncDestination, &s.DecLastPath, &s.DecDestination}) {
    *folder = platform::files::CleanPath(*folder);
  }
  // The order matters because a bad number ends the reading. With CRC=40000, LoadMode, DeleteWatch
  // and Mono have already been taken, while CRC and the five keys after it keep their earlier
  // values.
  for (auto [key, field] : {std::pair{"LoadMode", &s.LoadMode},
                            {"DeleteWatch", &s.DeleteWatch},
                            {"Mono", &s.Mono},
                            {"CRC", &s.CRC},
                            {"AutoDelete", &s.AutoDelete},
                            {"HQ", &s.HQ},
                            {"Ignore", &s.Ignore},
                            {"Resynch", &s.Resynch},
                            {"LastTab", &s.LastTab}}) {
    const auto value = entries.Lookup(kOptions, key);
    if (!value) continue;
    const auto number = text::ToInt16(text::Val(TabsAsBlanks(*value)));
    if (!number) return;
    *field = *number;
  }
}

std::vector<platform::config::EntryName> ToolEntries() {
  return {{kLocations, "EncoderPath"}, {kLocations, "DecoderPath"}};
}

std::vector<platform::profile::Entry> SettingsEntries(const Settings& s, const ControlState& c) {
  const auto number = [](int value) { return std::to_string(value); };
  // The last folders and the tick boxes come from the controls; the tool paths, destinations,
  // LoadMode and DeleteWatch come from the record. The order differs from the reading order: HQ
  // stands before AutoDelete here, and Resynch before Ignore.
  return {
      {kLocations, "EncoderPath", s.EncoderPath},
      {kLocations, "EncLastPath", platform::files::CleanPath(c.encFolder)},
      {kLocations, "EncDestination", platform::files::CleanPath(s.EncDestination)},
      {kLocations, "DecoderPath", s.DecoderPath},
      {kLocations, "DecLastPath", platform::files::CleanPath(c.decFolder)},
      {kLocations, "DecDestination", platform::files::CleanPath(s.DecDestination)},
      {kOptions, "LoadMode", number(s.LoadMode)},
      {kOptions, "DeleteWatch", number(s.DeleteWatch)},
      {kOptions, "Mono", number(c.mono)},
      {kOptions, "CRC", number(c.crc)},
      {kOptions, "HQ", number(c.hq)},
      {kOptions, "AutoDelete", number(c.autoDelete)},
      {kOptions, "Resynch", number(c.resynch)},
      {kOptions, "Ignore", number(c.ignore)},
      {kOptions, "LastTab", number(c.tab)},
  };
}

}  // namespace zopra::shell
