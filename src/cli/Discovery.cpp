#include "cli/Discovery.h"

#include "cli/Commands.h"
#include "cli/PortChoice.h"
#include "cli/ReplyTimeout.h"
#include "device/Requests.h"
#include "modbus/NetworkPort.h"

#include <algorithm>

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
    } catch (const Failure&) {
        return {};
    }
}

} // namespace

Exit portsCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl ports");
    }
    std::vector<Record> rows;
    for (const PortInfo& port : session.env().listPorts()) {
        rows.push_back({{"number", port.number},
                        {"port", comName(port.number)},
                        {"device", port.device},
                        {"description", port.description}});
    }
    print(session.env().out, session.invocation().format, rows);
    return Exit::Done;
}

Exit findCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl find [--ports LIST] [--rates LIST]");
    }
    Environment& env = session.env();
    const std::vector<int> rates =
        session.invocation().rates.empty() ? findRates() : session.invocation().rates;
    const std::vector<PortInfo> ports = findPorts(session);
    if (ports.empty()) {
        throw Failure(Exit::Port, "no serial port found");
    }
    std::vector<Record> rows;
    for (const PortInfo& port : ports) {
        for (const int rate : rates) {
            if (env.stop) {
                break;
            }
            Line line = session.invocation().line;
            line.baud = rate;
            try {
                const auto link =
                    env.openLink(port.device, line,
                                 session.invocation().timeout.value_or(defaultReplyTimeout(rate)));
                link->setTap(session.tap());
                const auto probe = link->probe();
                if (!probe.answered() && probe.noReply().garbled) {
                    env.err << "tmctl: " << portName(port) << " at " << rate
                            << " baud: a garbled answer, perhaps several modules; try scan\n";
                    break;
                }
                if (!probe.answered()) {
                    continue;
                }
                const int station = probe.value().at(probeStationIndex());
                rows.push_back({{"port", comName(port.number)},
                                {"device", port.device},
                                {"baud", rate},
                                {"station_address", station},
                                {"id", idOf(*link, station)}});
                break;
            } catch (const Failure& failure) {
                env.err << "tmctl: " << portName(port) << ": " << failure.what() << "; skipped\n";
                break;
            }
        }
    }
    if (rows.empty()) {
        throw Failure(Exit::NoReply, "no module answered the broadcast probe");
    }
    print(env.out, session.invocation().format, rows);
    return Exit::Done;
}

Exit scanCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl scan [--from A] [--to B]");
    }
    Environment& env = session.env();
    const Invocation& in = session.invocation();
    std::vector<Record> rows;
    for (int address = in.from; address <= in.to && !env.stop; ++address) {
        Module module(session.link(), address);
        Reply<int> id = NoReply{};
        try {
            id = module.id();
        } catch (const Failure& failure) {
            if (failure.exit() != Exit::Refused) {
                throw;
            }
            env.err << "tmctl: address " << address << ": " << failure.what() << '\n';
            continue;
        }
        if (!id.answered()) {
            if (id.noReply().garbled) {
                env.err << "tmctl: address " << address << ": a garbled answer\n";
            }
            continue;
        }
        Value temperatures = Value::List{Value(), Value(), Value(), Value()};
        try {
            const Reply<Temperatures> read = module.temperatures();
            if (read.answered()) {
                temperatures = temperaturesValue(read.value());
            }
        } catch (const Failure& failure) {
            if (failure.exit() == Exit::Port) {
                throw;
            }
        }
        rows.push_back(
            {{"address", address}, {"id", id.value()}, {"temperatures_c", temperatures}});
    }
    if (rows.empty()) {
        throw Failure(Exit::NoReply, "no module answered at addresses " + std::to_string(in.from) +
                                         " to " + std::to_string(in.to) + " (" +
                                         describe(session.line()) + ")");
    }
    print(env.out, in.format, rows);
    return Exit::Done;
}

} // namespace cli
