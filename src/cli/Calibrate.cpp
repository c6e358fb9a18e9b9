// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Calibrate.h"

#include "device/Counted.h"

#include "cli/Commands.h"
#include "cli/RecordFile.h"
#include "device/Calibration.h"
#include "device/LocalTime.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cli {

namespace {

using device::CalibrationRound;

struct Channel {
    int index = 0; // 0..3
    CalibrationRound before;
    int offsetBefore = 0;
    int offsetAfter = 0;
    std::optional<CalibrationRound> after;
    std::string result = "planned";
};

std::string degrees(int tenths) {
    return tenthsText(tenths) + " °C";
}

std::string signedDegrees(int tenths) {
    return (tenths > 0 ? "+" : "") + degrees(tenths);
}

std::string channelName(const Channel& channel) {
    return "channel " + std::to_string(channel.index + 1);
}

class Calibration {
public:
    explicit Calibration(Session& session)
        : session_(session), env_(session.env()), in_(session.invocation()),
          station_(writableStation(session)), module_(session.link(), station_) {}

    Exit run() {
        std::optional<RecordFile> record;
        if (in_.record && !in_.dryRun) {
            record.emplace(*in_.record, device::kCalibrationRecordHeader);
        }
        id_ = module_.id().value();
        const Offsets offsets = module_.offsets().value();
        for (const int index : in_.channels) {
            Channel channel;
            channel.index = index;
            channel.offsetBefore = offsets[static_cast<std::size_t>(index)];
            channels_.push_back(channel);
        }
        const auto before = sample("before writing; nothing written");
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            channels_[i].before = before[i];
        }
        refuseUnsafe();
        for (Channel& channel : channels_) {
            channel.offsetAfter =
                channel.offsetBefore + *in_.referenceTenths - channel.before.Mean();
        }
        if (in_.dryRun) {
            report();
            return Exit::Done;
        }
        for (const Channel& channel : channels_) {
            if (channel.offsetAfter != channel.offsetBefore) {
                module_.writeOffset(channel.index, channel.offsetAfter);
            }
        }
        const auto after = sample("after writing: the new offsets are in place but not checked");
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            channels_[i].after = after[i];
        }
        const std::vector<std::string> stuck = restoreStuckChannels();
        report();
        if (record) {
            writeRecord(*record);
        }
        if (!stuck.empty()) {
            throw Failure(Exit::Differs, stuck.back());
        }
        return Exit::Done;
    }

private:
    // One round of samples at --interval, a failed read a gap; each channel's figures.
    std::vector<CalibrationRound> sample(const std::string& whenStopped) {
        std::vector<CalibrationRound> figures(channels_.size());
        int answered = 0;
        std::string lastFailure;
        const auto start = env_.clock.now();
        for (int n = 0; n < in_.samples; ++n) {
            if (env_.stop) {
                throw Failure(Exit::Interrupted, "calibrate interrupted " + whenStopped);
            }
            if (n > 0) {
                env_.clock.sleepUntil(start + n * in_.interval);
            }
            const Reply<Temperatures> reading = module_.temperatures();
            if (!reading.answered()) {
                lastFailure = reading.noReply().message;
                continue;
            }
            ++answered;
            for (std::size_t i = 0; i < channels_.size(); ++i) {
                const auto& value = reading.value()[static_cast<std::size_t>(channels_[i].index)];
                if (value) {
                    figures[i].tenths.push_back(*value);
                } else {
                    figures[i].inError = true;
                }
            }
        }
        if (answered < 2) {
            throw Failure(Exit::NoReply, std::to_string(answered) + " of " +
                                             device::counted(in_.samples, "sample") +
                                             " answered (" + lastFailure + ") " + whenStopped);
        }
        if (answered < in_.samples) {
            env_.err << "tmctl: " << in_.samples - answered << " of "
                     << device::counted(in_.samples, "sample") << " brought no reply ("
                     << lastFailure << ")\n";
        }
        return figures;
    }

    // Every channel checked before anything is written: one refusal writes nothing.
    void refuseUnsafe() {
        std::vector<std::string> refusals;
        for (Channel& channel : channels_) {
            const CalibrationRound& f = channel.before;
            const device::CalibrationPlan plan = device::PlanCalibration(
                f, channel.offsetBefore, *in_.referenceTenths, in_.maxSpreadTenths);
            channel.offsetAfter = plan.newOffset;
            switch (plan.refusal) {
            case device::CalibrationRefusal::None:
                break;
            case device::CalibrationRefusal::InError:
            case device::CalibrationRefusal::NoReading:
                channel.offsetAfter = channel.offsetBefore;
                refusals.push_back(channelName(channel) +
                                   " is in error (no temperature): check the sensor");
                break;
            case device::CalibrationRefusal::NotSettled:
                channel.offsetAfter = channel.offsetBefore;
                refusals.push_back(channelName(channel) + " is not settled: it read " +
                                   tenthsText(f.Low()) + " to " + degrees(f.High()) + " over " +
                                   device::counted(f.tenths.size(), "sample") + ", a spread of " +
                                   degrees(f.Spread()) + " above --max-spread " +
                                   degrees(in_.maxSpreadTenths));
                break;
            case device::CalibrationRefusal::OffRange:
                refusals.push_back(channelName(channel) + " reads " +
                                   degrees(std::abs(plan.offReference)) +
                                   " off the reference: check the sensor");
                break;
            }
        }
        if (refusals.empty()) {
            return;
        }
        for (std::size_t i = 0; i + 1 < refusals.size(); ++i) {
            env_.err << "tmctl: " << refusals[i] << '\n';
        }
        throw Failure(Exit::Unsafe, refusals.back() + "; nothing written");
    }

    // A channel whose reading did not move by its offset change, within the spread a
    // settled channel may have, gets its old offset back; what was said of each.
    std::vector<std::string> restoreStuckChannels() {
        std::vector<std::string> said;
        for (Channel& channel : channels_) {
            const int change = channel.offsetAfter - channel.offsetBefore;
            const int expected = channel.before.Mean() + change;
            if (change == 0 || channel.after->inError || channel.after->tenths.empty() ||
                device::FollowedOffset(channel.before.Mean(), change, channel.after->Mean(),
                                       in_.maxSpreadTenths)) {
                channel.result = channel.after->inError ? "in error after" : "ok";
                continue;
            }
            const std::string text = channelName(channel) + " did not move by its offset change (" +
                                     signedDegrees(change) + "): it reads " +
                                     degrees(channel.after->Mean()) + ", not " + degrees(expected) +
                                     "; old offset " + degrees(channel.offsetBefore) +
                                     " written back";
            module_.writeOffset(channel.index, channel.offsetBefore);
            channel.offsetAfter = channel.offsetBefore;
            channel.result = "restored";
            said.push_back(text);
        }
        for (std::size_t i = 0; i + 1 < said.size(); ++i) {
            env_.err << "tmctl: " << said[i] << '\n';
        }
        return said;
    }

    void report() {
        std::vector<Record> rows;
        for (const Channel& channel : channels_) {
            Record row{{"channel", channel.index + 1},
                       {"reference_c", Tenths{*in_.referenceTenths}},
                       {"samples", static_cast<int>(channel.before.tenths.size())},
                       {"mean_before_c", Tenths{channel.before.Mean()}},
                       {"spread_before_c", Tenths{channel.before.Spread()}},
                       {"offset_before_c", Tenths{channel.offsetBefore}},
                       {"offset_after_c", Tenths{channel.offsetAfter}}};
            if (channel.after) {
                row.push_back({"mean_after_c", Tenths{channel.after->Mean()}});
            }
            row.push_back({"result", channel.result});
            rows.push_back(std::move(row));
        }
        if (in_.format != Format::Table) {
            print(env_.out, in_.format, rows);
            return;
        }
        for (const Channel& channel : channels_) {
            env_.out << channelName(channel) << ": " << tenthsText(channel.before.Mean());
            if (channel.after) {
                env_.out << " → " << degrees(channel.after->Mean());
            } else {
                env_.out << " °C, spread " << degrees(channel.before.Spread());
            }
            env_.out << " (offset " << tenthsText(channel.offsetBefore) << " → "
                     << degrees(channel.offsetAfter) << ")"
                     << (in_.dryRun ? ", would be written" : "")
                     << (channel.result == "restored" ? ", old offset restored" : "") << '\n';
        }
    }

    void writeRecord(RecordFile& record) {
        const std::string time = device::IsoLocalTime(env_.clock.wallNow());
        for (const Channel& channel : channels_) {
            record.append(device::CalibrationRecordLine(
                {time, session_.device(), station_, id_, channel.index + 1, *in_.referenceTenths,
                 static_cast<int>(channel.before.tenths.size()), channel.before.Mean(),
                 channel.before.Spread(), channel.offsetBefore, channel.offsetAfter,
                 channel.after->tenths.empty() ? 0 : channel.after->Mean(), channel.result}));
        }
    }

    Session& session_;
    Environment& env_;
    const Invocation& in_;
    const int station_;
    Module module_;
    int id_ = 0;
    std::vector<Channel> channels_;
};

} // namespace

Exit calibrateCommand(Session& session) {
    const Invocation& in = session.invocation();
    if (!in.args.empty()) {
        throw Failure(Exit::Usage, "usage: tmctl calibrate --channel 1[,2,3,4] --reference DEGREES "
                                   "[--samples N] [--interval SECONDS] [--max-spread DEGREES] "
                                   "[--record FILE] [--dry-run]");
    }
    if (in.channels.empty() || !in.referenceTenths) {
        throw Failure(Exit::Usage, "calibrate: --channel and --reference are needed");
    }
    return Calibration(session).run();
}

} // namespace cli
