// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Commands.h"

#include "cli/Settings.h"
#include "device/Files.h"

#include <sstream>

namespace cli {

namespace {

[[noreturn]] void usage(const std::string& message) {
    throw Failure(Exit::Usage, message);
}

void expectArgs(const Session& session, std::size_t count, const std::string& form) {
    if (session.invocation().args.size() != count) {
        usage("usage: tmctl " + form);
    }
}

Record lineFields(const ModuleLine& line) {
    return {
        {"baud", line.baud ? Value(*line.baud) : Value()},
        {"stop_bits", line.stopBits ? Value(*line.stopBits) : Value()},
        {"parity", line.parity ? Value(parityName(*line.parity)) : Value()},
    };
}

void append(Record& to, const Record& fields) {
    to.insert(to.end(), fields.begin(), fields.end());
}

void print(Session& session, const Record& record) {
    cli::print(session.env().out, session.invocation().format, record);
}

std::string offsetText(int tenths) {
    return tenthsText(tenths) + " °C";
}

Exit setOffsets(Session& session, int station, const Offsets& wanted,
                const std::array<bool, kChannels>& written) {
    Module module(session.link(), station);
    const Offsets got = module.offsets().value();
    print(session, {{"address", station}, {"offsets_c", offsetsValue(got)}});
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (written[i] && got[i] != wanted[i]) {
            throw Failure(Exit::Differs, "channel " + std::to_string(i + 1) +
                                             " offset reads back " + offsetText(got[i]) + ", not " +
                                             offsetText(wanted[i]));
        }
    }
    return Exit::Done;
}

Exit setOffset(Session& session) {
    expectArgs(session, 3, "set offset CH VALUE");
    const auto& args = session.invocation().args;
    const int channel = parseInteger(args[1], 1, kChannels, "channel") - 1;
    const int tenths = parseTenths(args[2], offsetMinTenths(), offsetMaxTenths(), "offset");
    const int station = writableStation(session);
    Module(session.link(), station).writeOffset(channel, tenths);
    Offsets wanted{};
    std::array<bool, kChannels> written{};
    wanted[static_cast<std::size_t>(channel)] = tenths;
    written[static_cast<std::size_t>(channel)] = true;
    return setOffsets(session, station, wanted, written);
}

Exit setAllOffsets(Session& session) {
    expectArgs(session, 2, "set offsets V1,V2,V3,V4");
    const auto items = splitList(session.invocation().args[1]);
    if (items.size() != kChannels) {
        usage("set offsets: give four values, channel 1 first: V1,V2,V3,V4");
    }
    Offsets wanted{};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        wanted[i] = parseTenths(items[i], offsetMinTenths(), offsetMaxTenths(),
                                "offset of channel " + std::to_string(i + 1));
    }
    const int station = writableStation(session);
    Module(session.link(), station).writeOffsets(wanted);
    return setOffsets(session, station, wanted, {true, true, true, true});
}

void checkReadBack(const std::string& what, const std::string& got, const std::string& wanted) {
    if (got != wanted) {
        throw Failure(Exit::Differs, what + " reads back " + got + ", not " + wanted);
    }
}

std::string orUnknown(const std::optional<std::string>& text) {
    return text.value_or("a value outside the module's list");
}

std::string orUnknown(const std::optional<Parity>& parity) {
    return parity ? parityName(*parity) : orUnknown(std::optional<std::string>());
}

std::string orUnknown(const std::optional<int>& number) {
    return number ? std::to_string(*number) : std::string("a value outside the module's list");
}

// With --restart: the PC line on which the module will answer once restarted with
// `settings`, settled before the first write, so that a module is never sent off to
// settings on which this tool could not reach it to verify.
std::optional<Line> lineAfterRestart(const Session& session, const ModuleLine& settings) {
    if (!session.invocation().restart) {
        return std::nullopt;
    }
    return lineFor(settings);
}

// Through a network gateway the module's new line settings are reached only once
// the gateway's own serial side runs them, which this tool cannot change: refused
// before anything is written, as the module would be sent off out of reach.
void refuseLineMoveThroughGateway(Session& session, const std::string& what) {
    if (session.networkPort()) {
        usage(what + ": " + session.device() +
              " is a network gateway: the gateway's own serial settings must change first, "
              "and this tool cannot follow the module there; set the line without "
              "restarting, restart the module (tmctl restart), then change the gateway's "
              "serial settings to match");
    }
}

// Without --restart the module answers at the old address and line until it
// restarts, so the next command would meet silence without this word.
void noteRestartPending(Session& session, const std::string& what) {
    session.env().err << "tmctl: the module takes the new " << what
                      << " at its next restart (tmctl restart, or --restart)\n";
}

Exit setAddress(Session& session) {
    expectArgs(session, 2, "set address N [--restart]");
    const int wanted =
        parseInteger(session.invocation().args[1], kFirstStation, kLastStation, "station address");
    const int station = writableStation(session);
    Module module(session.link(), station);
    const auto newLine = lineAfterRestart(
        session, session.invocation().restart ? module.line().value() : ModuleLine{});
    module.writeStationAddress(wanted);
    checkReadBack("station address", std::to_string(module.stationAddress().value()),
                  std::to_string(wanted));
    Module after = newLine ? session.restartInto(station, wanted, *newLine) : module;
    const int got = after.stationAddress().value();
    print(session, {{"address", after.station()}, {"station_address", got}});
    checkReadBack("station address", std::to_string(got), std::to_string(wanted));
    if (!newLine) {
        noteRestartPending(session, "address");
    }
    return Exit::Done;
}

Exit setLine(Session& session) {
    expectArgs(session, 1, "set line [--to-baud R] [--to-stop 1|2] [--to-parity P] [--restart]");
    const Invocation& in = session.invocation();
    if (!in.toBaud && !in.toStopBits && !in.toParity) {
        usage("set line: give at least one of --to-baud, --to-stop, --to-parity");
    }
    if (in.restart) {
        refuseLineMoveThroughGateway(session, "set line --restart");
    }
    const int station = writableStation(session);
    Module module(session.link(), station);
    std::optional<Line> newLine;
    int newStation = station;
    if (in.restart) {
        ModuleLine target = module.line().value();
        target.baud = in.toBaud ? in.toBaud : target.baud;
        target.stopBits =
            in.toStopBits ? std::optional(std::to_string(*in.toStopBits)) : target.stopBits;
        target.parity = in.toParity ? in.toParity : target.parity;
        newLine = lineAfterRestart(session, target);
        newStation = module.stationAddress().value();
    }
    if (in.toBaud) {
        module.writeBaud(*in.toBaud);
    }
    if (in.toStopBits) {
        module.writeStopBits(*in.toStopBits);
    }
    if (in.toParity) {
        module.writeParity(*in.toParity);
    }
    const auto verify = [&](const ModuleLine& got) {
        if (in.toBaud) {
            checkReadBack("baud rate", orUnknown(got.baud), std::to_string(*in.toBaud));
        }
        if (in.toStopBits) {
            checkReadBack("stop bits", orUnknown(got.stopBits), std::to_string(*in.toStopBits));
        }
        if (in.toParity) {
            checkReadBack("parity", orUnknown(got.parity), parityName(*in.toParity));
        }
    };
    const ModuleLine written = module.line().value();
    verify(written);
    Module after = newLine ? session.restartInto(station, newStation, *newLine) : module;
    const ModuleLine got = newLine ? after.line().value() : written;
    Record record{{"address", after.station()}};
    append(record, lineFields(got));
    print(session, record);
    verify(got);
    if (!newLine) {
        noteRestartPending(session, "line");
    }
    return Exit::Done;
}

} // namespace

int writableStation(const Session& session) {
    const int station = session.invocation().address();
    if (station == 0) {
        usage("--address 0 is the broadcast address: every module on the line would take the "
              "write; name the station");
    }
    return station;
}

Value temperaturesValue(const Temperatures& temperatures) {
    // Null where a channel is in error.
    Value::List list(temperatures.size());
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        if (temperatures[i]) {
            list[i] = Tenths{*temperatures[i]};
        }
    }
    return list;
}

Value offsetsValue(const Offsets& offsets) {
    Value::List list;
    for (const int tenths : offsets) {
        list.emplace_back(Tenths{tenths});
    }
    return list;
}

Exit readCommand(Session& session) {
    const auto& args = session.invocation().args;
    if (args.size() > 1) {
        usage("usage: tmctl read [temps|offsets|address|line|id|all]");
    }
    const std::string what = args.empty() ? "temps" : args.front();
    static const std::vector<std::string> kWhat{"temps", "offsets", "address", "line", "id", "all"};
    if (std::find(kWhat.begin(), kWhat.end(), what) == kWhat.end()) {
        usage("read: '" + what + "' is not one of temps, offsets, address, line, id, all");
    }
    const auto wants = [&](const char* part) { return what == part || what == "all"; };
    Module module = session.module();
    Record record{{"address", module.station()}};
    if (wants("temps")) {
        record.push_back({"temperatures_c", temperaturesValue(module.temperatures().value())});
    }
    if (wants("offsets")) {
        record.push_back({"offsets_c", offsetsValue(module.offsets().value())});
    }
    if (wants("address")) {
        record.push_back({"station_address", module.stationAddress().value()});
    }
    if (wants("line")) {
        append(record, lineFields(module.line().value()));
    }
    if (wants("id")) {
        record.push_back({"id", module.id().value()});
    }
    print(session, record);
    return Exit::Done;
}

Exit setCommand(Session& session) {
    const auto& args = session.invocation().args;
    const std::string what = args.empty() ? "" : args.front();
    if (session.invocation().restart && what != "address" && what != "line") {
        usage("--restart goes with set address and set line");
    }
    if ((session.invocation().toBaud || session.invocation().toStopBits ||
         session.invocation().toParity) &&
        what != "line") {
        usage("--to-baud, --to-stop and --to-parity go with set line");
    }
    if (what == "offset") {
        return setOffset(session);
    }
    if (what == "offsets") {
        return setAllOffsets(session);
    }
    if (what == "address") {
        return setAddress(session);
    }
    if (what == "line") {
        return setLine(session);
    }
    usage("usage: tmctl set offset CH VALUE | offsets V1,V2,V3,V4 | address N | line ...");
}

// Through a gateway, a module that restarts into a new line comes back where the
// gateway's serial side does not reach until it is set to match: waiting for it
// there would end in silence and exit 4 although the restart worked. Its reply to
// the restart is all that can be seen; the user is told what to do next.
Exit restartOutOfGatewayReach(Session& session, Module& module, int station, const Line& line) {
    if (!module.restart().answered()) {
        throw Failure(Exit::NoReply,
                      "station " + std::to_string(station) +
                          " did not answer the restart; through the gateway it cannot be seen "
                          "at its new line (" +
                          describe(line) + ") until the gateway runs it too");
    }
    session.env().err << "tmctl: station " << station << " took the restart; it now runs at "
                      << describe(line) << ": set the gateway's serial side to match, then read "
                      << "to check\n";
    return Exit::Done;
}

Exit restartCommand(Session& session) {
    expectArgs(session, 0, "restart");
    const int station = writableStation(session);
    Module module(session.link(), station);
    // It comes back at the address and line it holds, which may be new ones set
    // without --restart: it is looked for there, and never sent off to settings
    // that no PC line could reach.
    const int address = module.stationAddress().value();
    const ModuleLine settings = module.line().value();
    const Line line = lineFor(settings);
    if (session.networkPort() && !(line == session.line())) {
        return restartOutOfGatewayReach(session, module, station, line);
    }
    const Module after = session.restartInto(station, address, line);
    Record record{{"address", after.station()}};
    append(record, lineFields(settings));
    print(session, record);
    session.env().err << "tmctl: station " << station << " restarted; it answers at station "
                      << after.station() << ", " << describe(line) << '\n';
    return Exit::Done;
}

Exit dumpCommand(Session& session) {
    expectArgs(session, 0, "dump");
    // A dump is what apply reads; settings in rows would be a second format to keep.
    if (session.invocation().format == Format::Csv) {
        usage("dump writes JSON only; --csv does not apply");
    }
    Module module = session.module();
    const int address = module.stationAddress().value();
    const ModuleLine line = module.line().value();
    const Offsets offsets = module.offsets().value();
    const int id = module.id().value();
    session.env().out << toPrettyJson(settingsRecord(address, line, offsets, id)) << '\n';
    return Exit::Done;
}

Exit applyCommand(Session& session) {
    expectArgs(session, 1, "apply FILE");
    const std::string& path = session.invocation().args.front();
    const device::FileText file = device::ReadWholeFile(path, device::kLongestDumpBytes);
    if (!file) {
        usage("apply: " + file.message);
    }
    Settings wanted;
    try {
        wanted = parseSettings(file.text);
    } catch (const Failure& failure) {
        throw Failure(failure.exit(), path + ": " + failure.what());
    }

    const int station = writableStation(session);
    Module module(session.link(), station);
    const int address = module.stationAddress().value();
    const ModuleLine line = module.line().value();
    const ModuleLine target{wanted.baud ? wanted.baud : line.baud,
                            wanted.stopBits ? std::optional(std::to_string(*wanted.stopBits))
                                            : line.stopBits,
                            wanted.parity ? wanted.parity : line.parity};
    if (!(target == line)) {
        refuseLineMoveThroughGateway(session, "apply (a new baud rate, stop bits or parity)");
    }
    const AddressChoice choice = applyAddress(
        wanted, address, [&module] { return module.id().value(); },
        session.invocation().withAddress);
    if (choice.note) {
        session.env().err << "tmctl: " << *choice.note << '\n';
    }
    const int targetAddress = choice.address;
    const bool moves = targetAddress != address || !(target == line);
    // Settled before the first write: a module must never be sent off to settings
    // that this tool cannot reach to verify.
    const Line newLine = moves ? lineFor(target) : session.line();

    if (wanted.offsets) {
        module.writeOffsets(*wanted.offsets);
    }
    if (targetAddress != address) {
        module.writeStationAddress(targetAddress);
    }
    if (target.baud != line.baud) {
        module.writeBaud(*target.baud);
    }
    if (target.stopBits != line.stopBits) {
        module.writeStopBits(pcStopBits(*target.stopBits).value());
    }
    if (target.parity != line.parity) {
        module.writeParity(*target.parity);
    }
    Module after = moves ? session.restartInto(station, targetAddress, newLine) : module;

    const int gotAddress = after.stationAddress().value();
    const ModuleLine gotLine = after.line().value();
    const Offsets gotOffsets = after.offsets().value();
    const int id = after.id().value();
    session.env().out << toPrettyJson(settingsRecord(gotAddress, gotLine, gotOffsets, id)) << '\n';
    checkReadBack("station address", std::to_string(gotAddress), std::to_string(targetAddress));
    checkReadBack("baud rate", orUnknown(gotLine.baud), orUnknown(target.baud));
    checkReadBack("stop bits", orUnknown(gotLine.stopBits), orUnknown(target.stopBits));
    checkReadBack("parity", orUnknown(gotLine.parity), orUnknown(target.parity));
    if (wanted.offsets) {
        for (std::size_t i = 0; i < gotOffsets.size(); ++i) {
            checkReadBack("channel " + std::to_string(i + 1) + " offset", offsetText(gotOffsets[i]),
                          offsetText((*wanted.offsets)[i]));
        }
    }
    return Exit::Done;
}

} // namespace cli
