// What a run can report as it goes: the screens entered and every game frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/frame_record.h"

namespace rebote {

class TraceSink : public FrameSink {
 public:
  virtual void screen(uint64_t tick, std::string_view name) = 0;
};

}  // namespace rebote
