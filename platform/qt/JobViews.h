#pragma once

#include <memory>

#include "platform/qt/ControlViews.h"

namespace zopra::platform::qt {

// The views of the controls a job window is made of.
std::unique_ptr<ControlView> MakeProgressBarView(WindowView& view, ProgressBar& model,
                                                 QWidget* parent);
std::unique_ptr<ControlView> MakeReportListView(WindowView& view, ReportList& model,
                                                QWidget* parent);
std::unique_ptr<ControlView> MakeTextPaneView(WindowView& view, TextPane& model, QWidget* parent);

}  // namespace zopra::platform::qt
