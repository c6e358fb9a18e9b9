// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"
#include "platform/SerialCodes.h"
#include "support/FakeSerialLibrary.h"
#include "support/Frames.h"
#include "support/VirtualClock.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

inline const ByteArray kProbe = FrameWithCrc("00 03 00 00 00 05");
// A module's answer to the probe: five registers, from station 0.
inline const ByteArray kReply = FrameWithCrc("00 03 0A 00 00 00 01 00 00 00 05 00 00");

// A module on one port of the fake library that answers the probe at the given
// rates and, when one is given, only at that framing (a line-mode code); its reply
// reaches the driver `delay` after the probe was written (0: at once).
class ScriptedModule {
public:
    ScriptedModule(VirtualClock& clock, FakeSerialLibrary& library)
        : library_(library), timer_(clock) {
        QObject::connect(&timer_, &Timer::tick, [this] {
            timer_.setEnabled(false);
            library_.deliver(port, reply);
        });
        library_.responder = [this](int p, int baud, const ByteArray&) -> std::optional<ByteArray> {
            if (p != port || std::find(rates.begin(), rates.end(), baud) == rates.end() ||
                (lineMode && library_.lineMode(p) != *lineMode)) {
                return std::nullopt;
            }
            if (delay == std::chrono::milliseconds::zero()) {
                return reply;
            }
            timer_.setInterval(delay);
            timer_.setEnabled(true);
            return std::nullopt;
        };
    }
    ~ScriptedModule() { library_.responder = nullptr; }
    ScriptedModule(const ScriptedModule&) = delete;
    ScriptedModule& operator=(const ScriptedModule&) = delete;

    int port = 1;
    std::vector<int> rates{600};
    std::optional<int> lineMode;
    ByteArray reply = kReply;
    std::chrono::milliseconds delay{0};

private:
    FakeSerialLibrary& library_;
    VirtualTimer timer_;
};

// Line-mode codes of the framings the scan tries.
namespace framing {
inline constexpr int k8N1 = serialcodes::kData8 | serialcodes::kStop1 | serialcodes::kParityNone;
inline constexpr int k8O1 = serialcodes::kData8 | serialcodes::kStop1 | serialcodes::kParityOdd;
inline constexpr int k8E1 = serialcodes::kData8 | serialcodes::kStop1 | serialcodes::kParityEven;
inline constexpr int k8N2 = serialcodes::kData8 | serialcodes::kStop2 | serialcodes::kParityNone;
inline constexpr int k8O2 = serialcodes::kData8 | serialcodes::kStop2 | serialcodes::kParityOdd;
inline constexpr int k8E2 = serialcodes::kData8 | serialcodes::kStop2 | serialcodes::kParityEven;
} // namespace framing
