#pragma once

namespace serve {

// Gives the system back the pages that malloc holds free, in every thread's arena.
// A reload or a broker's return builds a burst of copies that is freed soon after,
// but live blocks allocated meanwhile pin the heap's top, so the peak would stay
// resident for good. Costs a walk of the free lists (well under a millisecond for
// the service's few MiB) and the page faults of the next burst; so only after one.
void returnFreedMemory();

} // namespace serve
