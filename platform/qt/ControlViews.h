#pragma once

#include <Qt>
#include <memory>

#include "platform/Controls.h"

class QWidget;

namespace zopra::platform::qt {

class WindowView;

// The widget of one control. A user's action on the widget goes to the model
// through its setters, which run the control's event; a change made in the
// model comes back through Sync with the widget's signals blocked, so no
// event runs twice.
class ControlView {
 public:
  ControlView(WindowView& view, Control& control) : view_(view), control_(control) {}
  virtual ~ControlView() = default;
  ControlView(const ControlView&) = delete;
  ControlView& operator=(const ControlView&) = delete;

  Control& Model() const { return control_; }
  // nullptr for a control without a widget (a timer).
  virtual QWidget* Widget() const = 0;
  // Brings the widget in line with the model after |change|. Items rebuilds
  // the whole widget content, selection and current entry included.
  virtual void Sync(Change change) = 0;
  // Puts the widget where the model now places the control.
  virtual void Move();
  // Timers run only while the window is on the screen.
  virtual void Start() {}
  virtual void Stop() {}

  // Changes waiting to reach the widget (bits of PendingItems, PendingSelection).
  int pending = 0;

 protected:
  bool Live() const;

  WindowView& view_;
  Control& control_;
};

inline constexpr int kPendingItems = 1;
inline constexpr int kPendingSelection = 2;

// Places |widget| where |control| sits in its container, in bold if asked,
// under the name a screen reader gives it.
void SetUpWidget(QWidget& widget, const Control& control);

// Shift, Ctrl and Alt as the bits 1, 2 and 4 of an event's Shift argument.
int ShiftBits(Qt::KeyboardModifiers modifiers);

// The model and widget pair of most views: the widget stands at the model's
// place and takes its bold setting.
template <typename M, typename W>
class WidgetView : public ControlView {
 public:
  QWidget* Widget() const override { return widget_; }

 protected:
  WidgetView(WindowView& view, M& model, W* widget)
      : ControlView(view, model), model_(model), widget_(widget) {
    SetUpWidget(*widget_, model);
  }

  M& model_;
  W* widget_;
};

// The view for |control|, its widget a child of |parent|; nullptr for a kind
// this toolkit does not draw.
std::unique_ptr<ControlView> MakeControlView(WindowView& view, Control& control, QWidget* parent);

}  // namespace zopra::platform::qt
