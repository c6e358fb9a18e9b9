#pragma once

namespace links {

// Winsock works only once started; started once for the whole run, by whichever
// part of the link needs it first. False when it would not start.
bool startWinsock();

} // namespace links
