#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/Host.h"

namespace zopra::testing {

// A host whose folders, drives and arguments a test chooses, and which
// records links and script launches instead of starting anything.
class FakeHost : public platform::Host {
 public:
  std::string programFolder = "/";
  std::string argumentText;
  std::vector<std::string> arguments;
  std::vector<std::string> drives = {"/"};
  std::string currentFolder = "/";
  bool hasDisplay = true;
  bool started = true;  // what StartScript reports
  std::vector<std::string> links;
  std::vector<platform::ScriptLaunch> launches;

  std::string ProgramFolder() override { return programFolder; }
  std::string ArgumentText() override { return argumentText; }
  // Unless a test gives them, the text as one argument, as a job passes it.
  std::vector<std::string> Arguments() override {
    if (arguments.empty() && !argumentText.empty()) return {argumentText};
    return arguments;
  }
  std::shared_ptr<platform::drives::Volumes> Drives() override {
    return std::make_shared<platform::drives::FixedVolumes>(drives);
  }
  std::string CurrentFolder() override { return currentFolder; }
  bool HasDisplay() override { return hasDisplay; }
  void OpenLink(const std::string& link) override { links.push_back(link); }
  bool StartScript(const platform::ScriptLaunch& launch) override {
    launches.push_back(launch);
    return started;
  }
};

// Starts each script as the real host does without a window, but as its own
// child, so that a test can wait for the job to end.
class ScriptHost : public FakeHost {
 public:
  // |tmpdir|: the scripts' TMPDIR, if given. |wait|: each script ends before
  // StartScript returns; otherwise WaitAll() (or the end of the host) waits.
  explicit ScriptHost(std::string tmpdir = {}, bool wait = true);
  ~ScriptHost() override;
  ScriptHost(const ScriptHost&) = delete;
  ScriptHost& operator=(const ScriptHost&) = delete;

  bool StartScript(const platform::ScriptLaunch& launch) override;

  // Exit statuses of all the scripts run so far, in the order they started.
  const std::vector<int>& WaitAll();

  std::vector<int> statuses;

 private:
  std::string tmpdir_;
  bool wait_;
  std::vector<pid_t> children_;
};

}  // namespace zopra::testing
