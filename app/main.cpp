#include "platform/Host.h"
#include "platform/Process.h"
#include "platform/ToolkitLoader.h"
#include "shell/Arguments.h"
#include "shell/Form1.h"
#include "shell/TagStart.h"

int main(int argc, char** argv) {
  using namespace zopra;
  platform::SystemHost host(argc, argv);
  const shell::Start start = shell::ReadArguments(host.Arguments(), host.ArgumentText());
  switch (start.kind) {
    case shell::StartKind::Help:
      return platform::process::WriteStandardOutput(shell::HelpText()) ? 0 : 1;
    case shell::StartKind::Version:
      return platform::process::WriteStandardOutput(shell::VersionText()) ? 0 : 1;
    case shell::StartKind::Refused:
      platform::process::WriteStandardError(start.refusal);
      return 2;
    default:
      break;
  }
  const bool tagMode = start.kind == shell::StartKind::TagMode;
  if (!tagMode && !host.HasDisplay()) {
    platform::process::WriteStandardError(
        "zopra: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the main window needs "
        "one.\n");
    return 2;
  }
  // Most tag-mode runs need no window at all, so none is built for them.
  if (tagMode) {
    if (const auto status = shell::RunTagModeWithoutWindow(host)) return *status;
  }
  // Tag mode run by a job has nobody to answer a window: its messages go to
  // standard error, which is the job's log, and it goes on.
  const bool windows = host.HasDisplay() && !(tagMode && platform::StartedByJob());
  platform::LazyToolkit toolkit(host.ProgramFolder(), windows,
                                platform::process::WriteStandardError);
  shell::Form1 form(toolkit, host);
  form.LoadWindow();
  if (form.Ended()) return form.ExitStatus();
  if (form.Loaded()) toolkit.Run(form);
  // Without windows the main window could only be unloaded at once.
  return toolkit.Interactive() ? 0 : 1;
}
