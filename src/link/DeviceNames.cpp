// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/DeviceNames.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <set>

namespace links {

std::string realDevice(const std::string& device) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(device.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : device;
}

std::map<std::string, std::string> lastingNames(const std::string& folder) {
    std::set<std::string> links;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                links.insert(folder + "/" + name);
            }
        }
        closedir(dir);
    }
    std::map<std::string, std::string> byDevice;
    for (const std::string& link : links) {
        const std::string real = realDevice(link);
        if (real != link) {
            byDevice.emplace(real, link);
        }
    }
    return byDevice;
}

} // namespace links
