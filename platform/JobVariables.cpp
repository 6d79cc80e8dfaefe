// Apart from the rest of the host, so that the adapters, which read these
// too, link nothing else of it.
#include <cstdlib>

#include "platform/Host.h"

namespace zopra::platform {

bool StartedByJob() {
  const char* job = std::getenv(kJobVariable);
  return job != nullptr && *job != '\0';
}

namespace {

std::string JobVariable(const char* name) {
  const char* value = StartedByJob() ? std::getenv(name) : nullptr;
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string JobTarget() { return JobVariable(kTargetVariable); }
std::string JobPlaced() { return JobVariable(kPlacedVariable); }

}  // namespace zopra::platform
