#include "dialogs/ToolCheck.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::dialogs {
namespace {

// The path is tested as stored: surrounding spaces only decide blankness.
bool Missing(const std::string& path) {
  return platform::text::Trim(path).empty() || !platform::files::IsOrdinaryFile(path);
}

}  // namespace

int MissingTools(const std::string& encoderPath, const std::string& decoderPath) {
  return (Missing(encoderPath) ? 1 : 0) + (Missing(decoderPath) ? 2 : 0);
}

}  // namespace zopra::dialogs
