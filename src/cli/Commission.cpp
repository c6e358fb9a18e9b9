// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Commission.h"

#include "device/Counted.h"

#include "cli/Commands.h"
#include "cli/RecordFile.h"
#include "cli/ScanProgress.h"
#include "device/CsvText.h"
#include "device/LocalTime.h"

#include <optional>

namespace cli {

namespace {

const char* const kRecordHeader = "time,port,id,address,line,result";

// "station 247", "stations 1, 2".
std::string stationsText(const std::vector<int>& stations) {
    std::string out;
    for (const int station : stations) {
        out += (out.empty() ? "" : ", ") + std::to_string(station);
    }
    return (stations.size() == 1 ? "station " : "stations ") + out;
}

class Commissioning {
public:
    explicit Commissioning(Session& session)
        : session_(session), env_(session.env()), in_(session.invocation()),
          factoryLine_(session.line()), targetLine_(in_.setLine.value_or(session.line())),
          progress_(env_.err, env_.errIsTerminal && in_.format != Format::Json) {}

    Exit run() {
        if (in_.record) {
            record_.emplace(*in_.record, kRecordHeader);
        }
        const int last = in_.last.value_or(kLastStation);
        int next = *in_.first;
        while (next <= last) {
            const std::optional<int> id = waitForModule();
            if (!id) {
                return interrupted();
            }
            next = freeAddress(next, last, *id);
            commissionOne(*id, next);
            ++next;
            const bool more = next <= last;
            env_.err << "tmctl: module " << *id << " is now station " << next - 1
                     << (more ? "; connect the next one" : "; that was the last address") << '\n';
        }
        print(env_.out, in_.format, rows_);
        env_.err << "tmctl: " << stations_.size() << " module" << (stations_.size() == 1 ? "" : "s")
                 << " commissioned: " << stationsText(stations_) << '\n';
        return Exit::Done;
    }

private:
    // The ID of the module at the factory address once one answers alone, asked once a
    // kCommissionPoll; nothing when Ctrl-C ends the wait.
    std::optional<int> waitForModule() {
        session_.setLine(factoryLine_);
        const int factory = in_.factoryAddress;
        bool garbledSaid = false;
        while (!env_.stop) {
            const auto asked = env_.clock.now();
            progress_.show("waiting for a module at address " + std::to_string(factory) + " …");
            const Reply<int> id = Module(session_.link(), factory).id();
            if (id.answered()) {
                progress_.clear();
                return id.value();
            }
            if (id.noReply().garbled && !garbledSaid) {
                progress_.clear();
                env_.err << "tmctl: two or more modules answer at address " << factory
                         << ": connect one at a time\n";
            }
            garbledSaid = id.noReply().garbled;
            env_.clock.sleepUntil(asked + kCommissionPoll);
        }
        progress_.clear();
        return std::nullopt;
    }

    // From `from`, the first address where nothing answers; said of each one skipped.
    int freeAddress(int from, int last, int id) {
        for (int address = from; address <= last; ++address) {
            if (!answers(address)) {
                return address;
            }
            env_.err << "tmctl: address " << address << " answers already: skipped\n";
        }
        print(env_.out, in_.format, rows_);
        throw Failure(Exit::Unsafe, "no free address left up to " + std::to_string(last) +
                                        " for module " + std::to_string(id) + "; nothing written");
    }

    bool answers(int address) {
        try {
            const Reply<int> id = Module(session_.link(), address).id();
            return id.answered() || id.noReply().garbled;
        } catch (const LinkError& error) {
            if (error.fault() == Fault::Exception) {
                return true; // something is there, even if it is no module of ours
            }
            throw;
        }
    }

    void commissionOne(int id, int address) {
        const int factory = in_.factoryAddress;
        Module module(session_.link(), factory);
        if (in_.setLine) {
            module.writeBaud(targetLine_.baud);
            module.writeStopBits(targetLine_.stopBits);
            module.writeParity(targetLine_.parity);
        }
        module.writeStationAddress(address);
        try {
            withFailures([&] {
                Module after = session_.restartInto(factory, address, targetLine_);
                const int got = after.id().value();
                if (got != id) {
                    throw Failure(Exit::Differs, "station " + std::to_string(address) +
                                                     " answers with ID " + std::to_string(got));
                }
            });
        } catch (const Failure& failure) {
            addRow(id, address, "failed");
            print(env_.out, in_.format, rows_);
            throw Failure(failure.exit(), "module " + std::to_string(id) +
                                              " did not come back as station " +
                                              std::to_string(address) + ": " + failure.what() +
                                              "; commissioning stopped");
        }
        addRow(id, address, "ok");
        stations_.push_back(address);
    }

    void addRow(int id, int address, const std::string& result) {
        const std::string time = device::IsoLocalTime(env_.clock.wallNow());
        const std::string line = describe(targetLine_);
        rows_.push_back(
            {{"time", time}, {"id", id}, {"address", address}, {"line", line}, {"result", result}});
        if (record_) {
            record_->append(time + "," + device::CsvText(session_.device()) + "," +
                            std::to_string(id) + "," + std::to_string(address) + "," + line + "," +
                            result);
        }
    }

    Exit interrupted() {
        print(env_.out, in_.format, rows_);
        throw Failure(Exit::Interrupted,
                      "commission interrupted: " + device::counted(stations_.size(), "module") +
                          " commissioned" +
                          (stations_.empty() ? "" : " (" + stationsText(stations_) + ")"));
    }

    Session& session_;
    Environment& env_;
    const Invocation& in_;
    const Line factoryLine_;
    const Line targetLine_;
    ProgressLine progress_;
    std::optional<RecordFile> record_;
    std::vector<Record> rows_;
    std::vector<int> stations_;
};

} // namespace

Exit commissionCommand(Session& session) {
    const Invocation& in = session.invocation();
    if (!in.args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl commission --first N [--last M] "
                                   "[--factory-address A] [--set-line RATE,FRAMING] "
                                   "[--record FILE]");
    }
    if (!in.first) {
        throw Failure(Exit::Usage, "commission: --first N is needed, the first address to give");
    }
    if (in.last && *in.last < *in.first) {
        throw Failure(Exit::Usage, "--last " + std::to_string(*in.last) + " lies below --first " +
                                       std::to_string(*in.first));
    }
    if (in.setLine && session.networkPort() && !(*in.setLine == session.line())) {
        throw Failure(Exit::Usage,
                      "--set-line: " + session.device() +
                          " is a network gateway, which would not follow the modules to their "
                          "new line; commission at the gateway's line and set the line later");
    }
    return Commissioning(session).run();
}

} // namespace cli
