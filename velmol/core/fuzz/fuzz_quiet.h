// The core's messages would fill the fuzzer's log; the harnesses drop them.
#ifndef VELMOL_CORE_FUZZ_FUZZ_QUIET_H
#define VELMOL_CORE_FUZZ_FUZZ_QUIET_H

#include "velmol/core/message.h"

using namespace velmol;

static void fuzz_no_message(const char *, const char *, int) {}

static inline void fuzz_quiet()
{
    set_message_routine(fuzz_no_message);
}

#endif
