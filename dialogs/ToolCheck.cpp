/*
 * Tests the two tool paths and packs both results into one number, 0 to 3.
 */
#include "dialogs/ToolCheck.h"

#include "jobs/Jobs.h"

namespace zopra::dialogs {

int MissingTools(const std::string& encoderPath, const std::string& decoderPath) {
  return (jobs::ToolAvailable(encoderPath) ? 0 : 1) + (jobs::ToolAvailable(decoderPath) ? 0 : 2);
}

}  // namespace zopra::dialogs
