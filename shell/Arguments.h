#pragma once

#include <string>
#include <vector>

namespace zopra::shell {

// What the command line asks of a start.
enum class StartKind {
  Window,   // the main window, opening |paths| when there are any
  TagMode,  // the argument text is tag mode's own: a double quote, a path...
  Help,
  Version,
  Refused,  // an option the program does not know
};

struct Start {
  StartKind kind = StartKind::Window;
  std::vector<std::string> paths;  // as given: relative ones to the working folder
  std::string refusal;             // for Refused, the line to print
};

// |arguments| one by one and |argumentText|, the same joined by blanks. Tag
// mode's text starts, after blanks, with a double quote; a file manager's
// paths all exist, so a path whose name begins with a quote still opens.
// "--" ends the options, so a path may begin with "-".
Start ReadArguments(const std::vector<std::string>& arguments, const std::string& argumentText);

std::string HelpText();
std::string VersionText();

}  // namespace zopra::shell
