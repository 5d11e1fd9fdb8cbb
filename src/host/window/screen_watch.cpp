// The program's reports passed on to the trace, with the screen it entered last kept for the window.
#include "host/window/screen_watch.h"

#include "shell/program.h"

namespace rebote {

void ScreenWatch::screen(uint64_t tick, std::string_view name) {
  in_menu_ = name == screen_name(Screen::MAIN_MENU);
  if (next_ != nullptr) next_->screen(tick, name);
}

void ScreenWatch::frame(const FrameRecord& record) {
  if (next_ != nullptr) next_->frame(record);
}

}  // namespace rebote
