// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/TimerSlack.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace serve {

void tightenTimerSlack() {
#ifdef __linux__
    // One nanosecond: zero would restore the default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

} // namespace serve
