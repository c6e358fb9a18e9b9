#pragma once

#include "modbus/ByteArray.h"
#include "support/FakeSerialLibrary.h"
#include "support/Frames.h"
#include "support/VirtualClock.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

inline const ByteArray kProbe = FrameWithCrc("00 03 00 00 00 05");
// A module's answer to the probe: five registers, from station 0.
inline const ByteArray kReply = FrameWithCrc("00 03 0A 00 00 00 01 00 00 00 05 00 00");

// A module on one port of the fake library that answers the probe at the given
// rates; its reply reaches the driver `delay` after the probe was written (0: at once).
class ScriptedModule {
public:
    ScriptedModule(VirtualClock& clock, FakeSerialLibrary& library)
        : library_(library), timer_(clock) {
        QObject::connect(&timer_, &Timer::tick, [this] {
            timer_.setEnabled(false);
            library_.deliver(port, reply);
        });
        library_.responder = [this](int p, int baud, const ByteArray&) -> std::optional<ByteArray> {
            if (p != port || std::find(rates.begin(), rates.end(), baud) == rates.end()) {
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
    ByteArray reply = kReply;
    std::chrono::milliseconds delay{0};

private:
    FakeSerialLibrary& library_;
    VirtualTimer timer_;
};
