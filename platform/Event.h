#pragma once

#include <functional>
#include <utility>

namespace zopra::platform {

// One handler per event, as a window class wires exactly one Control_Event
// procedure to each event it handles.
template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Connect(Handler handler) { handler_ = std::move(handler); }
  bool Connected() const { return static_cast<bool>(handler_); }
  void operator()(Args... args) const {
    if (handler_) handler_(args...);
  }

 private:
  Handler handler_;
};

}  // namespace zopra::platform
