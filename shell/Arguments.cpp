/*
 * Sorts the command line into a Start: a kind, the paths to open and, for a refused option, the
 * message. Tag mode is tested before options, and arguments that exist on disk count as paths even
 * where they look like either. The help and version texts end in a line break, ready to print.
 */
#include "shell/Arguments.h"

#include <algorithm>

#include "platform/Files.h"

namespace zopra::shell {

Start ReadArguments(const std::vector<std::string>& arguments, const std::string& argumentText) {
  Start start;
  if (arguments.empty()) return start;
  const std::size_t first = argumentText.find_first_not_of(" \t");
  // Arguments that are all existing files, one perhaps named with a leading quote, stay paths.
  if (first != std::string::npos && argumentText[first] == '"' &&
      !std::all_of(arguments.begin(), arguments.end(), platform::files::Exists)) {
    start.kind = StartKind::TagMode;
    return start;
  }
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
      continue;
    }
    // A lone "-" is too short for an option and becomes a path. The first option met decides:
    // "a.wav --help" drops a.wav and gives Help.
    if (options && argument.size() > 1 && argument[0] == '-' &&
        !platform::files::Exists(argument)) {
      if (argument == "--help" || argument == "-h") return {StartKind::Help, {}, {}};
      if (argument == "--version") return {StartKind::Version, {}, {}};
      return {StartKind::Refused, {}, "zopra: unknown option '" + argument +
                                          "'\nTry 'zopra --help' for more information.\n"};
    }
    // Kept in the order given, even when no such file exists.
    start.paths.push_back(argument);
  }
  return start;
}

// The field widths of tag mode add up: 30 + 30 + 30 + 4 + 3 + 30 = 127.
std::string HelpText() {
  return "Usage: zopra [FILE|FOLDER]...\n"
         "       zopra '\"MP3\" FIELDS'\n"
         "\n"
         "Encodes sound files into MP3 files and decodes MP3 files, through the encoder and\n"
         "decoder chosen in Options, Setup.\n"
         "\n"
         "With files, the main window opens on their folder with them selected: sound files\n"
         "(WAV, AIFF, FLAC, Ogg, Opus, M4A, WavPack) in the Encoder panel, MP3 files in the\n"
         "Decoder panel. A folder opens in the panel whose files it holds.\n"
         "\n"
         "With one argument that starts with a double quote, writes the tags of one MP3 file\n"
         "and ends (tag mode, as the encode jobs use it): the MP3's path in double quotes,\n"
         "one blank and 127 characters of fields, title (30), artist (30), album (30),\n"
         "year (4), genre number (3) and comment (30).\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --         what follows is a path, even when it starts with '-'\n";
}

std::string VersionText() { return "zopra 1.53\n"; }

}  // namespace zopra::shell
