#pragma once

#include <memory>

#include "platform/Controls.h"
#include "platform/qt/ControlViews.h"

class QListView;
class QWidget;

namespace zopra::platform::qt {

// Lists keep their text as the model has it (trailing spaces included) and,
// like the lists they stand for, cut long lines instead of scrolling sideways.
void SetUpList(QListView& list);

// Views over the rows a list or file list model holds: Qt keeps no copy of
// the entries, so a list of a hundred thousand rows costs its count only.
std::unique_ptr<ControlView> MakeListBoxView(WindowView& view, ListBox& model, QWidget* parent);
std::unique_ptr<ControlView> MakeFileListView(WindowView& view, FileList& model, QWidget* parent);

}  // namespace zopra::platform::qt
