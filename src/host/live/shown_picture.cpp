// The picture a live host showed last, kept to tell whether the display has changed since: its screen bytes, its
// mode and width, and the blink phase of the text modes.
#include "host/live/shown_picture.h"

#include "media/frame.h"

namespace rebote {

bool ShownPicture::changed(const Display& display, uint64_t now_clocks) const {
  return !same_mode(display) || blink_turned(display, now_clocks) || display.memory().video != video_;
}

bool ShownPicture::same_mode(const Display& display) const {
  return anything_ && display.adapter_mode() == adapter_ && display.width() == width_;
}

bool ShownPicture::blink_turned(const Display& display, uint64_t now_clocks) const {
  return blink_visible(display, now_clocks) != blink_visible_;
}

void ShownPicture::remember(const Display& display, uint64_t now_clocks) {
  video_ = display.memory().video;
  adapter_ = display.adapter_mode();
  width_ = display.width();
  blink_visible_ = blink_visible(display, now_clocks);
  anything_ = true;
}

}  // namespace rebote
