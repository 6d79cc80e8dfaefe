#pragma once

#include <memory>

#include "platform/qt/ControlViews.h"

namespace zopra::platform::qt {

// The views of the controls a job window is made of: the progress bar, the
// report list and the text pane; nullptr for any other kind.
std::unique_ptr<ControlView> MakeJobView(WindowView& view, Control& control, QWidget* parent);

}  // namespace zopra::platform::qt
