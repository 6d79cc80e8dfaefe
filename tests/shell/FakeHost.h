#pragma once

#include <string>
#include <vector>

#include "platform/Host.h"

namespace zopra::shell::testing {

// A host whose folders, drives and arguments a test chooses, and which
// records links and script launches instead of starting anything.
class FakeHost : public platform::Host {
 public:
  std::string programFolder = "/";
  std::string argumentText;
  std::vector<std::string> drives = {"/"};
  std::string currentFolder = "/";
  std::vector<std::string> links;
  std::vector<platform::ScriptLaunch> launches;

  std::string ProgramFolder() override { return programFolder; }
  std::string ArgumentText() override { return argumentText; }
  std::vector<std::string> Drives() override { return drives; }
  std::string CurrentFolder() override { return currentFolder; }
  bool HasDisplay() override { return true; }
  void OpenLink(const std::string& link) override { links.push_back(link); }
  bool StartScript(const platform::ScriptLaunch& launch) override {
    launches.push_back(launch);
    return true;
  }
};

}  // namespace zopra::shell::testing
