#pragma once
// The FFmpeg module, loaded the first time a source needs it.
#include <memory>
#include <string>

#include "tools/SourceDecoder.h"

namespace zopra::source {

// The decoder of the module in FOLDER for the file at PATH, or nullptr with
// *PROBLEM set: why the file cannot be read, or why the module cannot be
// used, naming its path.
std::unique_ptr<Decoder> OpenWithModule(const std::string& folder, const std::string& path,
                                        const std::string& name, std::string* problem);

}  // namespace zopra::source
