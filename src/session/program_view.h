// What a host may know of the running program: its read-only view (the control keys of the moment).
#pragma once

#include "shell/program.h"
