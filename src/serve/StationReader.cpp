#include "serve/StationReader.h"

#include "cli/Exit.h"
#include "cli/Line.h"
#include "cli/Module.h"
#include "cli/OpenLink.h"
#include "cli/PortChoice.h"
#include "cli/ReplyTimeout.h"
#include "cli/SystemEnvironment.h"

#include <array>

namespace serve {

namespace {

static_assert(cli::kChannels == kChannels);

// Silence and a garbled answer come back as the link's result; a refusal or a
// port fault is thrown.
FailureReason reasonOf(const cli::NoReply& none) {
    return none.garbled ? FailureReason::Crc : FailureReason::Timeout;
}

FailureReason reasonOf(const cli::Failure& failure) {
    return failure.exit() == cli::Exit::Refused ? FailureReason::Exception : FailureReason::Port;
}

class LinkReader : public StationReader {
public:
    explicit LinkReader(std::unique_ptr<cli::ModbusLink> link) : link_(std::move(link)) {}

    ReadResult readTemperatures(int address) override {
        return read<ReadResult>([&] { return cli::Module(*link_, address).temperatures(); });
    }

    IdResult readId(int address) override {
        return read<IdResult>([&] { return cli::Module(*link_, address).id(); });
    }

private:
    template <typename Result, typename Ask> Result read(Ask ask) {
        try {
            const auto reply = ask();
            if (!reply.answered()) {
                return ReadFailure{reasonOf(reply.noReply()), reply.noReply().message};
            }
            return reply.value();
        } catch (const cli::Failure& failure) {
            return ReadFailure{reasonOf(failure), failure.what()};
        }
    }

    std::unique_ptr<cli::ModbusLink> link_;
};

} // namespace

std::chrono::milliseconds replyTimeout(const LineConfig& line) {
    return line.timeout.value_or(cli::defaultReplyTimeout(line.port, line.settings.baud));
}

LineOpener linkOpener() {
    return [](const LineConfig& line) -> OpenResult {
        try {
            // COMn through the console's port map, which loads only for such a name.
            const std::string device = cli::comNumber(line.port) > 0
                                           ? cli::choosePort(line.port, cli::systemPorts)
                                           : line.port;
            return {std::make_unique<LinkReader>(
                        cli::openLink(device, line.settings, replyTimeout(line))),
                    {}};
        } catch (const cli::Failure& failure) {
            return {nullptr, failure.what()};
        }
    };
}

std::string_view reasonName(FailureReason reason) {
    static constexpr std::array<std::string_view, kFailureReasons> kNames{"timeout", "crc",
                                                                          "exception", "port"};
    return kNames.at(static_cast<std::size_t>(reason));
}

} // namespace serve
