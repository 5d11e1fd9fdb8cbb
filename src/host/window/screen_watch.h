// The program's reports passed on to the trace, with the screen it entered last kept for the window.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/session.h"  // the program's reports (TraceSink), as hosts see them

namespace rebote {

class ScreenWatch : public TraceSink {
 public:
  // `next`: where the reports go on to, if anywhere.
  explicit ScreenWatch(TraceSink* next) : next_(next) {}

  void screen(uint64_t tick, std::string_view name) override;
  void frame(const FrameRecord& record) override;

  // True from the moment the program entered its main menu until it enters another screen.
  bool in_menu() const { return in_menu_; }

 private:
  TraceSink* next_ = nullptr;
  bool in_menu_ = false;
};

}  // namespace rebote
