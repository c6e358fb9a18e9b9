// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace serve {

// Every thread allocates from the one heap. glibc gives each thread that meets a
// busy lock an arena of its own (up to eight per core), and each arena keeps the
// peak of its own bursts: the broker's client its return's states, a line its
// port's loss. In one heap a burst's freed blocks serve everyone's next ones.
// The line threads spend their time waiting on their lines, so the shared lock is
// seldom contended. Before any thread starts.
void oneHeapForAllThreads();

// Gives back the free pages inside the heap, which free() returns only from its
// top: after a burst freed below blocks allocated meanwhile that stay (the states
// sent when the broker returns, a reload's copies). A walk of the free lists under
// the heap's lock, and the page faults of the next burst.
void returnFreedMemory();

} // namespace serve
