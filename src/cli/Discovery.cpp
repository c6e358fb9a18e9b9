// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Discovery.h"

#include "device/Counted.h"

#include "cli/Commands.h"
#include "cli/Links.h"
#include "cli/ScanProgress.h"
#include "device/Requests.h"
#include "link/SerialDevice.h"
#include "modbus/NetworkPort.h"

#include <algorithm>
#include <map>
#include <utility>

namespace cli {

namespace {

// The console's auto-find probe; the station address is among its registers.
std::size_t probeStationIndex() {
    return device::Info(device::Quantity::StationAddress).firstRegister -
           device::kProbeFirstRegister;
}

// The factory rate first, then the rest fastest first: the quick attempts before
// the slow ones, whose waits are longest.
std::vector<int> findRates() {
    std::vector<int> rates{9600};
    for (auto it = pcRates().rbegin(); it != pcRates().rend(); ++it) {
        if (*it != 9600) {
            rates.push_back(*it);
        }
    }
    return rates;
}

// find tries rates on serial lines; behind a gateway the gateway sets the rate.
void refuseNetworkPort(const std::string& name) {
    if (IsNetworkPortName(name)) {
        throw Failure(Exit::Usage, "find searches serial ports and their rates; " + name +
                                       " is a network port, whose gateway sets the rate: use "
                                       "scan or read with --port " +
                                       name);
    }
}

std::string portName(const PortInfo& port) {
    return port.number > 0 ? comName(port.number) + " (" + port.device + ")" : port.device;
}

std::vector<PortInfo> findPorts(Session& session) {
    const Invocation& in = session.invocation();
    if (in.port) {
        refuseNetworkPort(*in.port);
    }
    const std::vector<PortInfo> known = session.env().listPorts();
    if (in.ports.empty()) {
        std::vector<PortInfo> serial;
        for (const PortInfo& port : known) {
            if (IsNetworkPortName(port.device)) {
                session.env().err << "tmctl: " << portName(port)
                                  << " is a network port; find leaves it out\n";
            } else {
                serial.push_back(port);
            }
        }
        return serial;
    }
    std::vector<PortInfo> out;
    for (const std::string& item : in.ports) {
        refuseNetworkPort(item);
        const int number = comNumber(item);
        const auto it = std::find_if(known.begin(), known.end(), [&](const PortInfo& p) {
            return number > 0 ? p.number == number : p.device == item;
        });
        if (it != known.end()) {
            refuseNetworkPort(it->device);
            out.push_back(*it);
        } else if (number > 0) {
            throw Failure(Exit::Port, "port " + item + " not found");
        } else {
            out.push_back({0, item, ""});
        }
    }
    return out;
}

// The ID of a module just found, or null: it is found all the same.
Value idOf(ModbusLink& link, int station) {
    try {
        const Reply<int> id = Module(link, station).id();
        return id.answered() ? Value(id.value()) : Value();
    } catch (const LinkError&) {
        return {};
    }
}

// The state and lasting name of a port; a gateway's name is not a device path:
// shown as it is, never looked for.
std::pair<Value, Value> stateAndLastingName(const std::string& device,
                                            const std::map<std::string, std::string>& lasting,
                                            const Value& noName) {
    if (IsNetworkPortName(device)) {
        return {"network", noName};
    }
    const Value state = links::deviceExists(device) ? "present" : "missing";
    const auto byId = lasting.find(realDevice(device));
    return {state, byId == lasting.end() ? noName : Value(byId->second)};
}

// At each rate, the framings with a parity bit first: on a pseudo-terminal, and on
// adapters that ignore parity errors, a probe without a parity bit reaches a module
// at even parity, which would then be reported at the wrong framing.
std::vector<Line> findFramings(const Invocation& in) {
    std::vector<int> stopBits{in.line.stopBits};
    if (in.bothStops) {
        stopBits.push_back(in.line.stopBits == 1 ? 2 : 1);
    }
    const std::vector<Parity> parities =
        in.parityGiven ? std::vector<Parity>{in.line.parity}
                       : std::vector<Parity>{Parity::Even, Parity::Odd, Parity::None};
    std::vector<Line> framings;
    for (const int stop : stopBits) {
        for (const Parity parity : parities) {
            framings.push_back({in.line.baud, stop, parity});
        }
    }
    return framings;
}

template <class T, class Text> std::string listed(const std::vector<T>& items, Text text) {
    std::string out;
    for (const T& item : items) {
        out += (out.empty() ? "" : ", ") + text(item);
    }
    return out;
}

// The first framing at which a module on `port` answers the probe cleanly, as
// find's row. A garbled answer may come from a wrong parity, so the search goes
// on; said only when nothing answered cleanly.
std::optional<Record> searchPort(Session& session, const PortInfo& port,
                                 const std::vector<int>& rates, const std::vector<Line>& framings) {
    Environment& env = session.env();
    const Invocation& in = session.invocation();
    std::optional<Line> garbledAt;
    for (const int rate : rates) {
        for (Line line : framings) {
            if (env.stop) {
                return std::nullopt;
            }
            line.baud = rate;
            try {
                const auto link =
                    env.openLink(port.device, line, in.timeout.value_or(defaultReplyTimeout(rate)));
                link->setTap(session.tap());
                const auto probe = link->probe();
                if (!probe.answered()) {
                    if (probe.noReply().garbled && !garbledAt) {
                        garbledAt = line;
                    }
                    continue;
                }
                const int station = probe.value().at(probeStationIndex());
                return Record{{"port", comName(port.number)},
                              {"device", port.device},
                              {"baud", rate},
                              {"stop_bits", std::to_string(line.stopBits)},
                              {"parity", parityName(line.parity)},
                              {"station_address", station},
                              {"id", idOf(*link, station)}};
            } catch (const LinkError& error) {
                env.err << "tmctl: " << portName(port) << ": " << error.what() << "; skipped\n";
                return std::nullopt;
            }
        }
    }
    if (garbledAt) {
        env.err << "tmctl: " << portName(port) << " at " << describe(*garbledAt)
                << ": a garbled answer, perhaps several modules; try scan\n";
    }
    return std::nullopt;
}

} // namespace

Exit portsCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl ports");
    }
    // New columns go last, so that the ones scripts already read keep their places.
    const Format format = session.invocation().format;
    const Value noName = format == Format::Table ? Value("-") : Value();
    const std::map<std::string, std::string> lasting = lastingNames(session.env().serialById);
    std::vector<Record> rows;
    for (const PortInfo& port : session.env().listPorts()) {
        const auto [state, byId] = stateAndLastingName(port.device, lasting, noName);
        rows.push_back({{"number", port.number},
                        {"port", comName(port.number)},
                        {"device", port.device},
                        {"description", port.description},
                        {"state", state},
                        {"by_id", byId}});
    }
    print(session.env().out, format, rows);
    return Exit::Done;
}

Exit findCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage,
                      "usage: tmctl find [--ports LIST] [--rates LIST] [--both-stops]");
    }
    const Invocation& in = session.invocation();
    Environment& env = session.env();
    const std::vector<int> rates = in.rates.empty() ? findRates() : in.rates;
    const std::vector<Line> framings = findFramings(in);
    const std::vector<PortInfo> ports = findPorts(session);
    if (ports.empty()) {
        throw Failure(Exit::Port, "no serial port found");
    }
    std::vector<Record> rows;
    for (const PortInfo& port : ports) {
        if (env.stop) {
            break;
        }
        if (auto row = searchPort(session, port, rates, framings)) {
            rows.push_back(std::move(*row));
        }
    }
    if (rows.empty()) {
        throw Failure(Exit::NoReply,
                      "no module answered the broadcast probe on " + listed(ports, portName) +
                          " (tried " + listed(framings, framing) + " at " +
                          listed(rates, [](int rate) { return std::to_string(rate); }) + " baud)");
    }
    print(env.out, in.format, rows);
    return Exit::Done;
}

std::chrono::milliseconds findWaitPerPort(bool bothStops) {
    Invocation in;
    in.bothStops = bothStops;
    std::chrono::milliseconds wait{0};
    for (const int rate : findRates()) {
        wait += defaultReplyTimeout(rate) * static_cast<int>(findFramings(in).size());
    }
    return wait;
}

Exit scanCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl scan [--from A] [--to B]");
    }
    Environment& env = session.env();
    const Invocation& in = session.invocation();
    // A line the program reads has no use for it, and it would garble JSON read
    // off a terminal by eye.
    ProgressLine progress(env.err, env.errIsTerminal && in.format != Format::Json);
    const auto note = [&](int address, const std::string& text) {
        progress.clear();
        env.err << "tmctl: address " << address << ": " << text << '\n';
    };
    const auto start = env.clock.now();
    std::vector<Record> rows;
    int address = in.from;
    for (; address <= in.to && !env.stop; ++address) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(env.clock.now() - start);
        progress.show(scanProgressText(
            {address, in.from, in.to, static_cast<int>(rows.size()), elapsed}, session.timeout()));
        Module module(session.link(), address);
        Reply<int> id = NoReply{};
        try {
            id = module.id();
        } catch (const LinkError& error) {
            if (error.fault() != Fault::Exception) {
                throw;
            }
            note(address, error.what());
            continue;
        }
        if (!id.answered()) {
            if (id.noReply().garbled) {
                note(address, "a garbled answer");
            }
            continue;
        }
        Value temperatures = Value::List{Value(), Value(), Value(), Value()};
        try {
            const Reply<Temperatures> read = module.temperatures();
            if (read.answered()) {
                temperatures = temperaturesValue(read.value());
            }
        } catch (const LinkError& error) {
            if (exitOf(error.fault()) == Exit::Port) {
                throw;
            }
        }
        rows.push_back(
            {{"address", address}, {"id", id.value()}, {"temperatures_c", temperatures}});
    }
    progress.clear();
    if (address <= in.to) {
        // What was found stays worth having: printed as a whole scan's would be.
        print(env.out, in.format, rows);
        const int asked = address - in.from;
        throw Failure(Exit::Interrupted,
                      "scan interrupted: " + std::to_string(asked) + " of " +
                          device::counted(in.to - in.from + 1, "address", "addresses") +
                          " asked, " + std::to_string(rows.size()) + " found");
    }
    if (rows.empty()) {
        throw Failure(Exit::NoReply,
                      "no module answered at " +
                          (in.from == in.to ? "address " + std::to_string(in.from)
                                            : "addresses " + std::to_string(in.from) + " to " +
                                                  std::to_string(in.to)) +
                          " (" + describe(session.line()) + ")");
    }
    print(env.out, in.format, rows);
    return Exit::Done;
}

} // namespace cli
