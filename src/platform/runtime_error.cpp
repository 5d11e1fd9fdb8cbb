// The one out-of-line way a machine service raises a run-time error.
#include "platform/runtime_error.h"

namespace rebote {

void raise_runtime_error(ErrorNumber number, ErrorPlace place) { throw RuntimeError(number, place); }

}  // namespace rebote
