// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/SystemPorts.h"

#include "link/Fault.h"
#include "link/PortMapModule.h"

#include <array>
#include <dlfcn.h>
#include <unistd.h>

namespace links {

std::vector<PortInfo> systemPorts() {
    // Beside the program in the build tree; installed, from the program's folder
    // up to the prefix and down to the module folder.
    std::vector<std::string> places;
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length > 0) {
        const std::string exe(self.data(), static_cast<std::size_t>(length));
        const std::string folder = exe.substr(0, exe.rfind('/') + 1);
        places.push_back(folder + kPortMapModule);
        std::string prefix = folder;
        for (const char c : std::string(TMCTL_BIN_DIR)) {
            if (c == '/') {
                prefix += "../";
            }
        }
        places.push_back(prefix + "../" + TMCTL_MODULE_DIR + "/" + kPortMapModule);
    }
    std::string why;
    for (const std::string& place : places) {
        // Kept loaded for the rest of the run: Qt does not like being unloaded.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            why = dlerror();
            continue;
        }
        const auto list =
            reinterpret_cast<void (*)(TmctlAddPort, void*)>(dlsym(module, kPortMapEntry));
        if (list == nullptr) {
            why = dlerror();
            continue;
        }
        std::vector<PortInfo> ports;
        list(
            [](void* context, int number, const char* device, const char* description) {
                static_cast<std::vector<PortInfo>*>(context)->push_back(
                    {number, device, description});
            },
            &ports);
        return ports;
    }
    throw LinkError(Fault::PortNotFound,
                    "the port map cannot be loaded (" + why + "); name the device with --port");
}

} // namespace links
