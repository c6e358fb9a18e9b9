// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/StationReader.h"

#include "link/Fault.h"
#include "link/Line.h"
#include "link/Module.h"
#include "link/OpenLink.h"
#include "link/PortChoice.h"
#include "link/ReplyTimeout.h"
#include "link/SystemPorts.h"

#include <array>
#include <utility>

namespace serve {

namespace {

static_assert(links::kChannels == kChannels);

// Silence and a garbled answer come back as the link's result; a refusal or a
// port fault is thrown.
FailureReason reasonOf(const links::NoReply& none) {
    return none.garbled ? FailureReason::Crc : FailureReason::Timeout;
}

// The one table from the link's faults to the service's reasons.
FailureReason reasonOf(links::Fault fault) {
    using links::Fault;
    static constexpr std::array<std::pair<Fault, FailureReason>, 3> kReasons{{
        {Fault::NoReply, FailureReason::Timeout},
        {Fault::Garbled, FailureReason::Crc},
        {Fault::Exception, FailureReason::Exception},
    }};
    for (const auto& [from, to] : kReasons) {
        if (from == fault) {
            return to;
        }
    }
    // Every other fault is the port's: refused, not found, busy, lost, stopped.
    return FailureReason::Port;
}

class LinkReader : public StationReader {
public:
    explicit LinkReader(std::unique_ptr<links::ModbusLink> link) : link_(std::move(link)) {}

    ReadResult readTemperatures(int address) override {
        return read<ReadResult>([&] { return links::Module(*link_, address).temperatures(); });
    }

    IdResult readId(int address) override {
        return read<IdResult>([&] { return links::Module(*link_, address).id(); });
    }

    ForwardResult forward(const ByteArray& request) override {
        return read<ForwardResult>([&] { return link_->forward(request); });
    }

private:
    template <typename Result, typename Ask> Result read(Ask ask) {
        try {
            const auto reply = ask();
            if (!reply.answered()) {
                return ReadFailure{reasonOf(reply.noReply()), reply.noReply().message};
            }
            return reply.value();
        } catch (const links::LinkError& error) {
            return ReadFailure{reasonOf(error.fault()), error.what()};
        }
    }

    std::unique_ptr<links::ModbusLink> link_;
};

} // namespace

ForwardResult StationReader::forward(const ByteArray& request) {
    return ReadFailure{FailureReason::Timeout,
                       "no request forwarded to station " + std::to_string(request.front())};
}

std::chrono::milliseconds replyTimeout(const LineConfig& line) {
    return line.timeout.value_or(links::defaultReplyTimeout(line.port, line.settings.baud));
}

LineOpener linkOpener() {
    return [](const LineConfig& line, const links::Flag* stop) -> OpenResult {
        try {
            // COMn through the console's port map, which loads only for such a name.
            const std::string device = links::comNumber(line.port) > 0
                                           ? links::choosePort(line.port, links::systemPorts)
                                           : line.port;
            // A shared line's lock tells tmctl the way in.
            const std::string wayIn = line.share ? "tcp://" + shareAddress(*line.share) : "";
            return {std::make_unique<LinkReader>(
                        links::openLink(device, line.settings, replyTimeout(line), stop, wayIn)),
                    {}};
        } catch (const links::LinkError& error) {
            return {nullptr, error.what()};
        }
    };
}

std::string_view reasonName(FailureReason reason) {
    static constexpr std::array<std::string_view, kFailureReasons> kNames{"timeout", "crc",
                                                                          "exception", "port"};
    return kNames.at(static_cast<std::size_t>(reason));
}

} // namespace serve
