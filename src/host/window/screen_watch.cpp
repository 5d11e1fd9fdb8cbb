// The program's reports passed on to the trace, with the screen it entered last kept for the window.
#include "host/window/screen_watch.h"

namespace rebote {

namespace {

constexpr std::string_view MENU_SCREEN = "MAIN_MENU";  // as the program names it in its reports

}  // namespace

void ScreenWatch::screen(uint64_t tick, std::string_view name) {
  in_menu_ = name == MENU_SCREEN;
  if (next_ != nullptr) next_->screen(tick, name);
}

void ScreenWatch::frame(const FrameRecord& record) {
  if (next_ != nullptr) next_->frame(record);
}

}  // namespace rebote
