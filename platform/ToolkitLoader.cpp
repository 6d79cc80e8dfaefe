/*
 * Puts off choosing a toolkit until something must be shown, then passes the calls on to it.
 * Real() makes the choice once and keeps it in real_; queries and calls that make sense only for
 * existing windows look at real_ without triggering a load.
 */
#include "platform/ToolkitLoader.h"

#include <dlfcn.h>

#include "platform/HeadlessToolkit.h"

namespace zopra::platform {

// |folder| is joined to the module name as it stands, so it must bring its own trailing slash.
std::unique_ptr<Toolkit> LoadQtToolkit(const std::string& folder, std::string& error) {
  const std::string path = folder + kQtModuleName;
  // Never unloaded: Qt does not survive being unloaded from a process.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    error = dlerror();
    return nullptr;
  }
  auto create = reinterpret_cast<CreateToolkitFunction>(dlsym(module, kCreateToolkitSymbol));
  if (create == nullptr) {
    error = path + ": no " + kCreateToolkitSymbol;
    return nullptr;
  }
  std::unique_ptr<Toolkit> toolkit(create());
  if (!toolkit) error = path + ": the windowing system could not be started";
  return toolkit;
}

LazyToolkit::LazyToolkit(std::string moduleFolder, bool hasDisplay, ErrorWriter err)
    : folder_(std::move(moduleFolder)), hasDisplay_(hasDisplay), err_(err) {}

LazyToolkit::~LazyToolkit() = default;

Toolkit& LazyToolkit::Real() {
  if (real_) return *real_;
  if (hasDisplay_) {
    std::string error;
    real_ = LoadQtToolkit(folder_, error);
    if (!real_) err_("zopra: windows unavailable (" + error + ")\n");
  }
  // The fallback is stored as well, so a failed load is neither repeated nor reported twice.
  if (!real_) real_ = std::make_unique<HeadlessToolkit>(err_);
  return *real_;
}

const char* LazyToolkit::Name() const { return real_ ? real_->Name() : "not loaded"; }

bool LazyToolkit::Interactive() const { return real_ ? real_->Interactive() : hasDisplay_; }

// Does not go through Real(), which would load a toolkit merely to close a window it never showed.
void LazyToolkit::Close(Window& window) {
  if (real_) real_->Close(window);
}

void LazyToolkit::Activate(Window& window) {
  if (real_) real_->Activate(window);
}

void LazyToolkit::DoEvents() {
  if (real_) real_->DoEvents();
}

}  // namespace zopra::platform
