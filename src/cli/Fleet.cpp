// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Fleet.h"

#include "device/Counted.h"

#include "cli/Commands.h"
#include "cli/Settings.h"
#include "device/Files.h"
#include "device/LocalTime.h"
#include "modbus/NetworkPort.h"
#include "serve/config/Config.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

namespace cli {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// One line of stations as the service's configuration or --port names it.
struct FleetLine {
    std::string name;
    std::string port;
    Line line;
    std::optional<std::chrono::milliseconds> timeout;
    std::vector<int> stations;
};

bool folderSafe(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                      c == '.';
           });
}

// A line on --port is filed under its device's name: /dev/ttyUSB0 as ttyUSB0, a
// gateway's URL with its punctuation as underscores.
std::string folderOfPort(const std::string& port) {
    std::string name = IsNetworkPortName(port) ? port : port.substr(port.rfind('/') + 1);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
            c = '_';
        }
    }
    return folderSafe(name) ? name : "port";
}

std::vector<FleetLine> fleetLines(const Invocation& in) {
    if (in.port) {
        if (in.config) {
            throw Failure(Exit::Usage, "--config and --port: give one (the service's lines, or "
                                       "one line with --addresses)");
        }
        return {{folderOfPort(*in.port), *in.port, in.line, in.timeout,
                 in.stationList.empty() ? std::vector<int>{in.address()} : in.stationList}};
    }
    if (!in.stationList.empty()) {
        throw Failure(Exit::Usage, "--addresses goes with --port; the configuration names its "
                                   "own stations");
    }
    const std::string path = in.config.value_or(kServeConfig);
    serve::ServeConfig config;
    try {
        config = serve::loadConfig(path);
    } catch (const serve::ConfigError& error) {
        throw Failure(Exit::Usage, std::string(error.what()) + " (--config FILE, or --port)");
    }
    std::vector<FleetLine> lines;
    for (const serve::LineConfig& line : config.lines) {
        // The name becomes a folder: it must not reach outside DIR.
        if (!folderSafe(line.name)) {
            throw Failure(Exit::Usage, path + ": line name '" + line.name +
                                           "' cannot name a folder (letters, digits, - _ . only)");
        }
        FleetLine fleet{line.name, line.port, line.settings, line.timeout, {}};
        for (const serve::StationConfig& station : line.stations) {
            fleet.stations.push_back(station.address);
        }
        lines.push_back(std::move(fleet));
    }
    return lines;
}

// A port the service polls is the likeliest holder of a busy one.
Failure portFailure(const Failure& failure) {
    const std::string what = failure.what();
    if (failure.exit() != Exit::Port || what.find(" is busy") == std::string::npos) {
        return failure;
    }
    return Failure(Exit::Port, what + "; if tmctl serve polls it, stop the service first "
                                      "(sudo systemctl stop tmctl-serve) and start it again after");
}

Invocation forLine(const Invocation& in, const FleetLine& line) {
    Invocation out = in;
    out.port = line.port;
    out.line = line.line;
    out.timeout = line.timeout ? line.timeout : in.timeout;
    return out;
}

// A Session on each line, as --port and its settings would give one.
struct LineSession {
    LineSession(const Invocation& in, const FleetLine& line, Environment& env)
        : invocation(forLine(in, line)), session(invocation, env) {}
    Invocation invocation;
    Session session;
};

std::string fileOf(const std::string& dir, const FleetLine& line, int address) {
    return (fs::path(dir) / line.name / (std::to_string(address) + ".json")).string();
}

// Written beside and renamed, so that an interrupted backup never leaves half a file,
// and made new, so that a link planted in the folder is never written through.
void writeFile(const std::string& path, const std::string& text) {
    const std::string why = device::ReplaceFileContent(path, text);
    if (!why.empty()) {
        throw Failure(Exit::Record, "cannot write " + why);
    }
}

std::string offsetsText(const Offsets& offsets) {
    std::string out;
    for (const int tenths : offsets) {
        out += (out.empty() ? "" : ",") + tenthsText(tenths);
    }
    return out;
}

std::string moduleLineText(const ModuleLine& line) {
    const auto stop = line.stopBits ? pcStopBits(*line.stopBits) : std::nullopt;
    if (!line.baud || !stop || !line.parity) {
        return "a line outside the module's lists";
    }
    return describe(Line{*line.baud, *stop, *line.parity});
}

// What ended a job's station: the first problem decides the exit status.
struct Problems {
    std::optional<Failure> first;
    int count = 0;
    void add(const Failure& failure) {
        ++count;
        if (!first) {
            first = failure;
        }
    }
};

// A line's folder in a folder others may write to may be a link they planted to
// another folder, where the backup would then make and replace files.
void refuseLinkedFolder(const std::string& dir, const fs::path& folder) {
    std::error_code error;
    if (device::FolderShared(dir) && fs::is_symlink(fs::symlink_status(folder, error))) {
        throw Failure(Exit::Record, "cannot write " + folder.string() +
                                        ": a symbolic link in a folder others may write to; "
                                        "refused (remove it, or back up into a folder of your "
                                        "own)");
    }
}

} // namespace

Exit backupCommand(Session& session) {
    const Invocation& in = session.invocation();
    if (in.args.size() != 1) {
        throw Failure(Exit::Usage, "usage: tmctl backup DIR [--config FILE | --port P "
                                   "--addresses LIST]");
    }
    Environment& env = session.env();
    const std::string& dir = in.args.front();
    const std::vector<FleetLine> lines = fleetLines(in);
    const std::string time = device::IsoLocalTime(env.clock.wallNow());
    std::vector<Record> rows;
    Json index = Json::array();
    Problems problems;
    std::size_t saved = 0;
    // A table shows a station without an ID as "-"; the machine forms as null.
    const Value noId = in.format == Format::Table ? Value("-") : Value();
    const auto add = [&](const FleetLine& line, int address, const std::string& state,
                         std::optional<int> id, const std::string& note) {
        saved += state == "found" ? 1 : 0;
        rows.push_back({{"line", line.name},
                        {"port", line.port},
                        {"address", address},
                        {"state", state},
                        {"id", id ? Value(*id) : noId},
                        {"note", note}});
        Json entry{
            {"line", line.name}, {"port", line.port}, {"address", address}, {"state", state}};
        entry["id"] = id ? Json(*id) : Json();
        entry["file"] =
            state == "found" ? Json(line.name + "/" + std::to_string(address) + ".json") : Json();
        entry["note"] = note;
        index.push_back(entry);
    };
    bool warned = false;
    for (const FleetLine& line : lines) {
        LineSession lineSession(in, line, env);
        const fs::path folder = fs::path(dir) / line.name;
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            throw Failure(Exit::Record, "cannot make " + folder.string() + ": " + error.message());
        }
        refuseLinkedFolder(dir, folder);
        if (!warned && (device::FolderShared(dir) || device::FolderShared(folder.string()))) {
            warned = true;
            env.err << "tmctl: warning: " << dir
                    << " may be written by other users (its mode or owner); they can replace "
                       "the backup there. Keep backups in a folder of your own\n";
        }
        for (std::size_t i = 0; i < line.stations.size(); ++i) {
            const int address = line.stations[i];
            try {
                withFailures([&] {
                    Module module(lineSession.session.link(), address);
                    const Reply<int> id = module.id();
                    if (!id.answered()) {
                        const std::string why =
                            id.noReply().garbled ? "a garbled answer" : "no reply";
                        add(line, address, "missing", std::nullopt, why);
                        problems.add(Failure(Exit::NoReply, line.name + " station " +
                                                                std::to_string(address) + ": " +
                                                                why));
                        return;
                    }
                    Record dump =
                        settingsRecord(module.stationAddress().value(), module.line().value(),
                                       module.offsets().value(), id.value());
                    dump.push_back({"time", time});
                    writeFile(fileOf(dir, line, address), toPrettyJson(dump) + "\n");
                    add(line, address, "found", id.value(), "");
                });
            } catch (const Failure& failure) {
                if (failure.exit() == Exit::Record) {
                    throw;
                }
                const Failure told = portFailure(failure);
                problems.add(told);
                // A port that failed takes the rest of its line with it.
                const std::size_t end = failure.exit() == Exit::Port ? line.stations.size() : i + 1;
                for (; i < end; ++i) {
                    add(line, line.stations[i], "failed", std::nullopt, told.what());
                }
                --i;
            }
        }
    }
    writeFile((fs::path(dir) / "index.json").string(),
              Json{{"time", time}, {"stations", index}}.dump(2) + "\n");
    print(env.out, in.format, rows);
    if (problems.first) {
        throw Failure(problems.first->exit(), std::to_string(rows.size() - saved) + " of " +
                                                  device::counted(rows.size(), "station") +
                                                  " not saved (first: " + problems.first->what() +
                                                  "); see " +
                                                  (fs::path(dir) / "index.json").string());
    }
    return Exit::Done;
}

namespace {

// One station's part of a restore: what the file holds against what the module has.
struct Step {
    const FleetLine* line = nullptr;
    int address = 0;
    std::optional<int> moduleId;
    std::optional<int> fileId;
    std::optional<Offsets> offsets; // to write
    std::optional<Line> moduleLine; // to write
    std::vector<std::string> differs;
    std::string state; // same module, replacement, another module, missing, no file, failed
    std::string note;
};

std::optional<Settings> readBackup(const std::string& path) {
    const device::FileText file = device::ReadWholeFile(path, device::kLongestDumpBytes);
    if (file.fault == device::FileFault::Missing) {
        return std::nullopt;
    }
    if (!file) {
        throw Failure(Exit::Usage, file.message);
    }
    try {
        return parseSettings(file.text);
    } catch (const Failure& failure) {
        throw Failure(Exit::Usage, path + ": " + failure.what());
    }
}

// What restore would write at one station, read from the module, writing nothing.
Step planStation(Session& session, const FleetLine& line, int address, const std::string& dir,
                 bool replacement) {
    Step step;
    step.line = &line;
    step.address = address;
    const std::string path = fileOf(dir, line, address);
    const std::optional<Settings> file = readBackup(path);
    if (!file) {
        step.state = "no file";
        step.note = "no backup at " + path;
        return step;
    }
    step.fileId = file->id;
    Module module(session.link(), address);
    const Reply<int> id = module.id();
    if (!id.answered()) {
        step.state = "missing";
        step.note = id.noReply().garbled ? "a garbled answer" : "no reply";
        return step;
    }
    step.moduleId = id.value();
    const bool same = file->id && *file->id == id.value();
    const Offsets offsets = module.offsets().value();
    const ModuleLine held = module.line().value();
    if (file->offsets && *file->offsets != offsets) {
        step.offsets = file->offsets;
        step.differs.push_back("offsets " + offsetsText(offsets) + " → " +
                               offsetsText(*file->offsets));
    }
    const Line fileLine{file->baud.value_or(line.line.baud),
                        file->stopBits.value_or(line.line.stopBits),
                        file->parity.value_or(line.line.parity)};
    const ModuleLine wanted{fileLine.baud, std::to_string(fileLine.stopBits), fileLine.parity};
    if (!(wanted == held)) {
        // A line other than the one the station is reached on would send the module
        // off it at its next restart.
        if (fileLine == line.line) {
            step.moduleLine = fileLine;
            step.differs.push_back("line " + moduleLineText(held) + " → " + describe(fileLine));
        } else {
            step.note = "the file's line " + describe(fileLine) + " is not this line's " +
                        describe(line.line) + ": line left as it is";
        }
    }
    if (file->stationAddress && *file->stationAddress != address) {
        step.note += std::string(step.note.empty() ? "" : "; ") + "the file's station address " +
                     std::to_string(*file->stationAddress) + " is never written";
    }
    if (same) {
        step.state = "same module";
    } else if (replacement) {
        step.state = "replacement";
    } else {
        step.state = "another module";
        step.note = std::string("module ") + std::to_string(id.value()) + " is not " +
                    (file->id ? "module " + std::to_string(*file->id) : "the file's") +
                    ", whose settings the file holds: left as it is (--replacement gives it "
                    "the file's offsets and line)";
    }
    return step;
}

bool writes(const Step& step) {
    return (step.state == "same module" || step.state == "replacement") &&
           (step.offsets || step.moduleLine);
}

Value optionalId(const std::optional<int>& id) {
    return id ? Value(*id) : Value();
}

std::string differsText(const Step& step) {
    std::string out;
    for (const std::string& part : step.differs) {
        out += (out.empty() ? "" : "; ") + part;
    }
    return out.empty() ? "nothing differs" : out;
}

void writeStep(Session& session, const Step& step) {
    Module module(session.link(), step.address);
    if (step.offsets) {
        module.writeOffsets(*step.offsets);
    }
    if (step.moduleLine) {
        module.writeBaud(step.moduleLine->baud);
        module.writeStopBits(step.moduleLine->stopBits);
        module.writeParity(step.moduleLine->parity);
    }
    if (step.offsets && module.offsets().value() != *step.offsets) {
        throw Failure(Exit::Differs, "offsets read back " + offsetsText(module.offsets().value()) +
                                         ", not " + offsetsText(*step.offsets));
    }
    if (step.moduleLine) {
        const Line& l = *step.moduleLine;
        if (!(module.line().value() == ModuleLine{l.baud, std::to_string(l.stopBits), l.parity})) {
            throw Failure(Exit::Differs, "line reads back " +
                                             moduleLineText(module.line().value()) + ", not " +
                                             describe(l));
        }
    }
}

} // namespace

Exit restoreCommand(Session& session) {
    const Invocation& in = session.invocation();
    if (in.args.size() != 1) {
        throw Failure(Exit::Usage, "usage: tmctl restore DIR [--dry-run] [--replacement] "
                                   "[--config FILE | --port P --addresses LIST]");
    }
    Environment& env = session.env();
    const std::string& dir = in.args.front();
    if (!fs::is_directory(dir)) {
        throw Failure(Exit::Usage, "restore: " + dir + " is not a backup folder");
    }
    const std::vector<FleetLine> lines = fleetLines(in);
    std::vector<Record> rows;
    Problems problems;
    for (const FleetLine& line : lines) {
        LineSession lineSession(in, line, env);
        std::vector<Step> steps;
        for (const int address : line.stations) {
            try {
                steps.push_back(withFailures([&] {
                    return planStation(lineSession.session, line, address, dir, in.replacement);
                }));
            } catch (const Failure& failure) {
                const Failure told = portFailure(failure);
                if (failure.exit() == Exit::Port || failure.exit() == Exit::Usage) {
                    throw Failure(told.exit(), line.name + ": " + told.what() +
                                                   (rows.empty() ? "; nothing written" : ""));
                }
                Step failed;
                failed.line = &line;
                failed.address = address;
                failed.state = "failed";
                failed.note = told.what();
                steps.push_back(failed);
            }
        }
        // The plan first, the whole line's, then the writes.
        for (const Step& step : steps) {
            const std::string action =
                writes(step) ? (in.dryRun ? "would write" : "write") : "nothing written";
            if (in.format == Format::Table) {
                env.out << line.name << " station " << step.address << ": " << step.state;
                if (step.moduleId) {
                    env.out << " (module " << *step.moduleId;
                    if (step.fileId && *step.fileId != *step.moduleId) {
                        env.out << ", the file's " << *step.fileId;
                    }
                    env.out << ")";
                }
                env.out << ": " << (step.moduleId ? differsText(step) : std::string("nothing read"))
                        << "; " << action << (step.note.empty() ? "" : "; " + step.note) << '\n';
            }
            rows.push_back({{"line", line.name},
                            {"address", step.address},
                            {"state", step.state},
                            {"id", optionalId(step.moduleId)},
                            {"file_id", optionalId(step.fileId)},
                            {"differs", differsText(step)},
                            {"action", action},
                            {"note", step.note}});
            if (step.state == "another module") {
                problems.add(Failure(Exit::Unsafe, line.name + " station " +
                                                       std::to_string(step.address) + ": " +
                                                       step.note));
            } else if (step.state == "missing" || step.state == "failed") {
                problems.add(Failure(step.state == "missing" ? Exit::NoReply : Exit::Refused,
                                     line.name + " station " + std::to_string(step.address) + ": " +
                                         step.note));
            }
        }
        env.out.flush();
        if (in.dryRun) {
            continue;
        }
        for (const Step& step : steps) {
            if (!writes(step)) {
                continue;
            }
            try {
                withFailures([&] { writeStep(lineSession.session, step); });
                env.err << "tmctl: " << line.name << " station " << step.address
                        << " restored: " << differsText(step) << '\n';
            } catch (const Failure& failure) {
                problems.add(Failure(failure.exit(), line.name + " station " +
                                                         std::to_string(step.address) + ": " +
                                                         portFailure(failure).what()));
            }
        }
    }
    if (in.format != Format::Table) {
        print(env.out, in.format, rows);
    }
    if (problems.first) {
        throw Failure(problems.first->exit(), std::to_string(problems.count) + " of " +
                                                  device::counted(rows.size(), "station") +
                                                  " not restored; " + problems.first->what());
    }
    return Exit::Done;
}

} // namespace cli
