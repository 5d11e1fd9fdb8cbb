// What a run can report as it goes: the screens entered and every game frame.
#pragma once

#include <cstdint>

#include "game/frame_record.h"
#include "game/screen.h"

namespace rebote {

class TraceSink : public FrameSink {
 public:
  // Called as the program enters `screen`, at `tick`.
  virtual void screen(uint64_t tick, Screen screen) = 0;
};

}  // namespace rebote
