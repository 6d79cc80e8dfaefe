#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/Script.h"

// The POSIX shell script Linux runs. Every piece from a file or folder name,
// a tool path or tag data is single-quoted, so the shell reads it as one
// literal argument whatever bytes it holds.
namespace zopra::jobs {

// 'text', each embedded ' written as '\''. Only a NUL cannot be carried; the
// caller refuses it.
std::string ShQuote(std::string_view text);

struct ShSetting {
  std::string folder;    // the working directory: the tool's folder
  std::string lockFile;  // held for the whole run, so jobs follow each other
};

// The script, line feeds only, or the first piece it cannot carry. Each group
// removes a stale temporary output, runs the tool and goes on only when the
// tool exited 0 and left a non-empty output; the source goes only once the
// renamed result exists. A failed run's output is removed again.
//
// Tag mode reads its path up to the first double quote, so a target holding
// one is tagged through a quote-free symbolic link in a fresh folder made by
// mktemp under $TMPDIR (or /tmp), removed right after.
Rendering RenderSh(const std::vector<Group>& groups, const ShSetting& setting);
// The same for groups built while the script is written; |expectedGroups|
// only sizes the buffer.
Rendering RenderSh(const GroupSource& next, const ShSetting& setting,
                   std::size_t expectedGroups = 0);

}  // namespace zopra::jobs
