#include "shell/TagStart.h"

#include <string>

#include "dialogs/ToolCheck.h"
#include "id3/TagMode.h"
#include "platform/ConfigFolder.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "shell/Settings.h"

namespace zopra::shell {
namespace {

namespace files = platform::files;

// Whether a folder list given |path| would show it as it is.
bool OpensAsItIs(const std::string& path) {
  const std::string folder = files::CleanPath(path);
  return !folder.empty() && folder[0] == files::kSeparator && files::CanOpenFolder(folder);
}

}  // namespace

std::optional<int> RunTagModeWithoutWindow(platform::Host& host) {
  const auto tag = id3::ParseTagArgument(host.ArgumentText());
  if (!tag) return std::nullopt;

  std::string homeDir = host.ProgramFolder();
  if (homeDir.empty() || homeDir.back() != files::kSeparator) homeDir += '/';
  const platform::config::SettingsPlace place =
      platform::config::LocateSettings(homeDir, kProgramName, kSettingsFileName);

  // The drive lists start on the working folder's drive.
  const std::string here = host.CurrentFolder();
  if (files::CleanPath(here) != here || !OpensAsItIs(here)) return std::nullopt;
  const std::string drive = host.Drives()->DriveOf(here);
  const std::string root = drive.empty() ? "/" : drive;

  Settings settings = StartupValues(root);
  std::string refusal;
  ReadSettings(place.Prepare(ToolEntries(), &refusal), settings);
  if (!refusal.empty()) return std::nullopt;
  if (dialogs::MissingTools(settings.EncoderPath, settings.DecoderPath) != 0) return std::nullopt;
  if (settings.AutoDelete != 0 && settings.DeleteWatch == 1) return std::nullopt;
  if (!OpensAsItIs(settings.EncLastPath) || !OpensAsItIs(settings.DecLastPath)) {
    return std::nullopt;
  }
  if (settings.EncDestination.empty()) settings.EncDestination = root;
  if (settings.DecDestination.empty()) settings.DecDestination = root;

  const int status = id3::RunTagMode(*tag, id3::TagModeOptions(settings.ID3v2));

  // What the controls would hold: the folders opened, each box ticked or
  // not, and the saved tab when there is one.
  const auto ticked = [](int value) { return value != 0 ? 1 : 0; };
  const ControlState controls{
      files::CleanPath(settings.EncLastPath), files::CleanPath(settings.DecLastPath),
      ticked(settings.Mono), ticked(settings.HQ), ticked(settings.CRC), ticked(settings.AutoDelete),
      ticked(settings.Resynch), ticked(settings.Ignore),
      // The main window has four tabs.
      settings.LastTab >= 0 && settings.LastTab < 4 ? settings.LastTab : 0};
  if (place.MakeFolder()) platform::profile::Write(place.file, SettingsEntries(settings, controls));
  return status;
}

}  // namespace zopra::shell
