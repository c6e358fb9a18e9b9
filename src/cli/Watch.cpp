// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Watch.h"

#include "device/Counted.h"

#include "cli/Commands.h"
#include "cli/Links.h"
#include "cli/WatchStats.h"
#include "device/Files.h"
#include "device/LocalTime.h"

#include <cstring>

namespace cli {

namespace {

// A watch's CSV by hand: numbers and a time stamp, nothing that needs quoting.
const char* const kCsvHeader = "time,address,ch1,ch2,ch3,ch4";

std::string csvLine(const std::string& time, int address,
                    const std::optional<Temperatures>& sample) {
    std::string out = time + "," + std::to_string(address);
    for (std::size_t i = 0; i < kChannels; ++i) {
        out += ",";
        if (sample && (*sample)[i]) {
            out += tenthsText(*(*sample)[i]);
        }
    }
    return out;
}

std::string jsonLine(const std::string& time, int address,
                     const std::optional<Temperatures>& sample) {
    return toJson(Record{{"time", time},
                         {"address", address},
                         {"temperatures_c", sample ? temperaturesValue(*sample) : Value()}});
}

// One station's sample: its temperatures, or why there are none.
struct Sample {
    std::optional<Temperatures> values;
    std::string failure;
};

// Short enough for a table row: what the line brought back instead of a reply.
std::string noReplyReason(const NoReply& none) {
    if (!none.garbled) {
        return "no reply";
    }
    return none.fault.empty() ? "bad reply" : "bad reply (" + none.fault + ")";
}

std::string refusalReason(const Failure& failure) {
    // The link names the station and then the exception with its meaning.
    const std::string message = failure.what();
    const std::string lead = "refused the request: ";
    const auto at = message.find(lead);
    return at == std::string::npos ? message : message.substr(at + lead.size());
}

// Reads one station, turning a port that went away into a gap and a note, and
// reopening it at each later sample until it is back. None when Ctrl-C cut the
// request short: no reading and no failed one either, so no row.
class Sampler {
public:
    explicit Sampler(Session& session) : session_(session) {}

    std::optional<Sample> read(int address) {
        Environment& env = session_.env();
        try {
            ModbusLink& link = session_.link();
            if (lost_) {
                lost_ = false;
                env.err << "tmctl: " << session_.device() << " is back\n";
            }
            const Reply<Temperatures> sample = Module(link, address).temperatures();
            if (!sample.answered()) {
                return Sample{std::nullopt, noReplyReason(sample.noReply())};
            }
            return Sample{sample.value(), {}};
        } catch (const LinkError& error) {
            if (error.fault() == Fault::Stopped) {
                return std::nullopt;
            }
            const Failure failure(error);
            if (failure.exit() == Exit::Refused) {
                return Sample{std::nullopt, refusalReason(failure)};
            }
            if (failure.exit() == Exit::Port) {
                session_.close();
                if (!lost_) {
                    lost_ = true;
                    env.err << "tmctl: " << failure.what() << "; retrying at each sample\n";
                }
                return Sample{std::nullopt, "port lost"};
            }
            return Sample{std::nullopt, failure.what()};
        }
    }

private:
    Session& session_;
    bool lost_ = false;
};

std::string rightAligned(const std::string& cell) {
    return std::string(cell.size() < 8 ? 8 - cell.size() : 1, ' ') + cell;
}

std::string cellText(const std::optional<Temperatures>& sample, std::size_t channel) {
    if (!sample) {
        return "-";
    }
    const auto& value = (*sample)[channel];
    return value ? tenthsText(*value) : "error";
}

std::string liveRow(const std::string& time, int address, const Sample& sample) {
    std::string out = std::to_string(address);
    out.resize(7, ' ');
    for (std::size_t i = 0; i < kChannels; ++i) {
        out += rightAligned(cellText(sample.values, i));
    }
    out += "  " + time;
    return sample.values ? out : out + "  " + sample.failure;
}

std::string tableLine(const std::string& time, int address, const Sample& sample) {
    std::string out = time + "  " + std::to_string(address);
    for (std::size_t i = 0; i < kChannels; ++i) {
        out += rightAligned(cellText(sample.values, i));
    }
    return sample.values ? out : out + "  " + sample.failure;
}

// To a terminal: one row per station, rewritten in place at each sample.
// Appends to --output and says why when the system would not take a line: a
// full disk or a pulled stick must not go unnoticed while the watch runs on.
class RecordFile {
public:
    void open(const std::string& path) {
        path_ = path;
        const bool fresh = refuseForeign(path);
        bool empty = false;
        if (const std::string why = file_.open(path, empty); !why.empty()) {
            throw Failure(Exit::Usage, "--output: cannot write " + why);
        }
        if (fresh || empty) {
            write(kCsvHeader);
        }
        if (failure_) {
            throw Failure(Exit::Record, *failure_);
        }
    }

    void write(const std::string& line) {
        if (!file_.isOpen() || failure_) {
            return;
        }
        if (const std::string why = file_.write(line + "\n"); !why.empty()) {
            failure_ = "cannot write " + path_ + ": " + why;
        }
    }

    const std::optional<std::string>& failure() const { return failure_; }

private:
    // Whether the file is new or empty. Rows go only into a record of a watch's
    // own: appended to another file (a console trend record, a spreadsheet) they
    // would spoil it without a word, so such a file is refused before anything
    // is written.
    static bool refuseForeign(const std::string& path) {
        const device::FileText start = device::ReadFileStart(path, outputStartBytes());
        // A device or a pipe is no record to check (reading it could block or
        // never end); what goes wrong writing to it is said as it happens.
        if (start.fault == device::FileFault::Missing ||
            start.fault == device::FileFault::NotRegular) {
            return start.fault == device::FileFault::Missing;
        }
        if (!start) {
            throw Failure(Exit::Usage, "--output: " + start.message);
        }
        switch (outputStartOf(start.text)) {
        case OutputStart::Empty:
            return true;
        case OutputStart::WatchRecord:
            return false;
        case OutputStart::Foreign:
            break;
        }
        throw Failure(Exit::Usage, "--output: " + path +
                                       " is not a tmctl watch record (its first line is not \"" +
                                       kCsvHeader +
                                       "\"); name a new or empty file, or one that watch wrote");
    }

    std::string path_;
    device::AppendFile file_;
    std::optional<std::string> failure_;
};

class LiveTable {
public:
    LiveTable(std::ostream& out, std::size_t rows) : out_(out), rows_(rows) {
        std::string header = "Address";
        for (std::size_t i = 1; i <= kChannels; ++i) {
            header += rightAligned("CH" + std::to_string(i));
        }
        out_ << header << "  Time\n";
    }

    void show(const std::vector<std::string>& lines, std::uint64_t samples, std::uint64_t skipped) {
        if (drawn_) {
            out_ << "\x1b[" << rows_ + 1 << "A";
        }
        for (const std::string& line : lines) {
            out_ << "\x1b[2K" << line << '\n';
        }
        out_ << "\x1b[2K" << device::counted(samples, "sample") << ", " << skipped
             << " skipped (Ctrl-C stops)\n";
        out_.flush();
        drawn_ = true;
    }

private:
    std::ostream& out_;
    std::size_t rows_;
    bool drawn_ = false;
};

} // namespace

OutputStart outputStartOf(const std::string& start) {
    const std::string header = kCsvHeader;
    if (start.empty()) {
        return OutputStart::Empty;
    }
    if (start.starts_with(header + "\n") || start.starts_with(header + "\r\n")) {
        return OutputStart::WatchRecord;
    }
    return OutputStart::Foreign;
}

std::size_t outputStartBytes() {
    return std::strlen(kCsvHeader) + 2;
}

Exit watchCommand(Session& session) {
    if (!session.invocation().args.empty()) {
        throw Failure(Exit::Usage,
                      "usage: tmctl watch [--interval SECONDS] [--count N] [--output FILE]");
    }
    const Invocation& in = session.invocation();
    Environment& env = session.env();

    RecordFile record;
    if (in.output) {
        record.open(*in.output);
    }
    // A port that cannot be opened at the start is an error, not a gap.
    session.link();

    const bool live = env.outIsTerminal && in.format == Format::Table;
    std::optional<LiveTable> table;
    if (live) {
        table.emplace(env.out, in.addresses.size());
    } else if (in.format == Format::Csv) {
        env.out << kCsvHeader << '\n' << std::flush;
    }

    Sampler sampler(session);
    WatchStats stats;
    WatchSchedule schedule(env.clock.now(), in.interval);
    std::uint64_t samples = 0;
    while (!env.stop) {
        const std::string time = device::IsoLocalTime(env.clock.wallNow());
        std::vector<std::string> rows;
        bool cut = false;
        for (const int address : in.addresses) {
            const std::optional<Sample> taken = sampler.read(address);
            if (!taken) {
                cut = true;
                break;
            }
            const Sample& sample = *taken;
            if (sample.values) {
                stats.add(address, *sample.values);
            } else {
                stats.fail(address, sample.failure);
            }
            record.write(csvLine(time, address, sample.values));
            if (live) {
                rows.push_back(liveRow(time, address, sample));
            } else if (in.format == Format::Csv) {
                env.out << csvLine(time, address, sample.values) << '\n';
            } else if (in.format == Format::Json) {
                env.out << jsonLine(time, address, sample.values) << '\n';
            } else {
                env.out << tableLine(time, address, sample) << '\n';
            }
        }
        if (cut) {
            // The stations read before the stop stand as read; a live table, drawn a
            // round at a time, keeps its last whole round.
            env.out.flush();
            break;
        }
        ++samples;
        if (live) {
            table->show(rows, samples, schedule.skipped());
        } else {
            env.out.flush();
        }
        if (record.failure()) {
            env.err << "tmctl: " << *record.failure() << '\n'
                    << stats.summary(samples, schedule.skipped());
            return Exit::Record;
        }
        if (in.count && samples >= static_cast<std::uint64_t>(*in.count)) {
            break;
        }
        env.clock.sleepUntil(schedule.next(env.clock.now()));
    }
    env.err << stats.summary(samples, schedule.skipped());
    // A watch that never heard its module is a failure a script must see.
    return samples > 0 && stats.read() == 0 ? Exit::NoReply : Exit::Done;
}

} // namespace cli
