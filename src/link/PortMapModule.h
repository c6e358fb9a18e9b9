// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The entry point of the port-map module that tmctl loads at run time.
extern "C" {
typedef void (*TmctlAddPort)(void* context, int number, const char* device,
                             const char* description);
// Calls `add` once per port of the console's port map, in number order.
void tmctl_list_ports(TmctlAddPort add, void* context);
}

inline constexpr const char* kPortMapModule = "tmctl-portmap.so";
inline constexpr const char* kPortMapEntry = "tmctl_list_ports";
