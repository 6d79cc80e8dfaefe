/*
 * Plays the user's part without a screen: calls are logged, and questions are answered from the
 * front of queues, with a fixed default once a queue is empty. ShowModal and Run hand the window
 * to a script if there is one, then finish off a window that is still loaded.
 */
#include "platform/FakeToolkit.h"

#include <algorithm>

#include "platform/HeadlessToolkit.h"
#include "platform/Window.h"

namespace zopra::platform {

void FakeToolkit::Show(Window& window) { log.push_back("show " + window.Name()); }

void FakeToolkit::ShowModal(Window& window) {
  log.push_back("modal " + window.Name());
  if (auto script = onModal.find(window.Name()); script != onModal.end()) {
    script->second(window);
  }
  // Also reached after a script that left the window loaded. The window object must outlive its
  // script, as it is asked here.
  if (window.Loaded()) HeadlessToolkit::AnswerModal(window);
}

void FakeToolkit::Close(Window& window) { log.push_back("close " + window.Name()); }

void FakeToolkit::Activate(Window& window) { log.push_back("activate " + window.Name()); }

void FakeToolkit::Run(Window& main) {
  log.push_back("run " + main.Name());
  if (onRun) onRun(main);
  if (main.Loaded()) main.UnloadWindow();
}

MsgResult FakeToolkit::MessageBox(const std::string& text, const std::string& title,
                                  MsgButtons buttons, MsgIcon icon) {
  log.push_back("message " + title);
  messages.push_back(Message{text, title, buttons, icon});
  // Given whatever |buttons| holds, so a test that needs another answer must queue it.
  if (answers.empty()) return MsgResult::Ok;
  const MsgResult answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakeToolkit::PopupMenu(Window& owner, MenuItem& menu, const Control* at) {
  log.push_back("popup " + menu.Name());
  popupPlaces.push_back(at != nullptr ? at->Name() : "");
  if (popupChoices.empty()) return;
  const std::string choice = popupChoices.front();
  // Taken off before any click, so a handler that opens another pop-up gets the next choice.
  popupChoices.pop_front();
  // Looks only at the menu's direct entries. A name found nowhere clicks nothing, yet its choice
  // is used up.
  for (const auto& item : menu.Items()) {
    if (item->Name() == choice) item->PerformClick();
  }
  (void)owner;
}

std::string FakeToolkit::BrowseForFolder(Window&, const std::string& title) {
  log.push_back("browse " + title);
  if (folders.empty()) return {};
  std::string answer = folders.front();
  folders.pop_front();
  return answer;
}

std::string FakeToolkit::OpenFile(Window&, const OpenFileRequest& request) {
  log.push_back("open " + request.title);
  fileRequests.push_back(request);
  if (files.empty()) return {};
  std::string answer = files.front();
  files.pop_front();
  return answer;
}

void FakeToolkit::Notify(const std::string& title, const std::string& text) {
  log.push_back("notify " + title);
  notifications.push_back(Message{text, title, MsgButtons::Ok, MsgIcon::None});
}

int FakeToolkit::Count(const std::string& entry) const {
  // Counts whole entries: "show Main" does not match "show MainMenu".
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

}  // namespace zopra::platform
