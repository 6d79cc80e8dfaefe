/*
 * Stands in for a display by writing text through the one writer the object holds and by driving
 * modal windows to their end in code. ShowModal writes the window's message first and then passes
 * the window to AnswerModal, which is static and uses no toolkit state. Run has no event loop: it
 * reports the main window, unloads it and returns.
 */
#include "platform/HeadlessToolkit.h"

#include "platform/Window.h"

namespace zopra::platform {

HeadlessToolkit::HeadlessToolkit(ErrorWriter err) : err_(std::move(err)) {}

void HeadlessToolkit::Show(Window&) {}

void HeadlessToolkit::AnswerModal(Window& window) {
  // A timer that never unloads its window would tick forever; a few ticks
  // are enough for any window of this program.
  for (int tick = 0; tick < 16 && window.Loaded(); ++tick) {
    bool ticked = false;
    for (auto* control : window.Controls()) {
      if (control->Kind() != ControlKind::Timer) continue;
      auto* timer = static_cast<Timer*>(control);
      if (!timer->TimerEnabled()) continue;
      timer->Fire();
      ticked = true;
      // One timer fires per tick. Its handler could change the controls, so the walk ends here and
      // the next tick asks for the list afresh.
      break;
    }
    if (!ticked) break;
  }
  if (!window.Loaded()) return;
  if (auto* button = window.DefaultButton(); button != nullptr && button->Enabled()) {
    button->PerformClick();
  }
  // The click may have unloaded the window already. One that its button leaves open is unloaded
  // here.
  if (window.Loaded()) window.UnloadWindow();
}

void HeadlessToolkit::ShowModal(Window& window) {
  if (const std::string message = window.Message(); !message.empty()) {
    err_("zopra: " + window.Caption() + ": " + message + "\n");
  }
  AnswerModal(window);
}

void HeadlessToolkit::Close(Window&) {}

void HeadlessToolkit::Run(Window& main) {
  err_("zopra: no display: the window \"" + main.Caption() + "\" cannot be shown\n");
  main.UnloadWindow();
}

MsgResult HeadlessToolkit::MessageBox(const std::string& text, const std::string& title,
                                      MsgButtons buttons, MsgIcon) {
  err_("zopra: " + title + ": " + text + "\n");
  // Nobody is there to use the setup dialog.
  return buttons == MsgButtons::SetupCancel ? MsgResult::Cancel : MsgResult::Ok;
}

void HeadlessToolkit::PopupMenu(Window&, MenuItem&, const Control*) {}

std::string HeadlessToolkit::BrowseForFolder(Window&, const std::string&) { return {}; }

std::string HeadlessToolkit::OpenFile(Window&, const OpenFileRequest&) { return {}; }

}  // namespace zopra::platform
