// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/NameLookup.h"

#include "link/Fault.h"

#include <array>
#include <memory>
#include <mutex>
#include <thread>

namespace links {

namespace {

// What the lookup's thread hands back; shared, as the waiter may leave first.
struct Answer {
    std::mutex mutex;
    std::vector<sockets::Address> addresses;
    std::string error;
    Flag done;
};

} // namespace

std::vector<sockets::Address> lookUpHost(const std::string& host, std::uint16_t port,
                                         sockets::TimePoint deadline, const Flag* stop,
                                         const Resolver& resolver) {
    if (auto numeric = sockets::resolveNumeric(host, port); !numeric.empty()) {
        return numeric;
    }
    auto answer = std::make_shared<Answer>();
    std::thread([answer, resolver, host, port] {
        std::string error;
        auto found = resolver(host, port, error);
        {
            const std::lock_guard lock(answer->mutex);
            answer->addresses = std::move(found);
            answer->error = std::move(error);
        }
        answer->done.raise();
    }).detach();
    const std::array<const Flag*, 2> flags{&answer->done, stop};
    sockets::waitFor(sockets::kNoSocket, false, flags, deadline);
    if (stop != nullptr && stop->raised()) {
        throw LinkError(Fault::Stopped, "stopped while looking up " + host);
    }
    if (!answer->done.raised()) {
        throw LinkError(Fault::Refused, "host " + host + ": no answer from the name service");
    }
    const std::lock_guard lock(answer->mutex);
    if (answer->addresses.empty()) {
        throw LinkError(Fault::PortNotFound, "host " + host + " unknown (" + answer->error + ")");
    }
    return answer->addresses;
}

sockets::Address lookUpListenAddress(const std::string& host, std::uint16_t port,
                                     const Resolver& resolver) {
    return lookUpHost(host, port, std::chrono::steady_clock::now() + kListenLookupTime, nullptr,
                      resolver)
        .front();
}

} // namespace links
