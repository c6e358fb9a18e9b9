// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace links {

// Winsock works only once started; started once for the whole run, by whichever
// part of the link needs it first. False when it would not start.
bool startWinsock();

} // namespace links
