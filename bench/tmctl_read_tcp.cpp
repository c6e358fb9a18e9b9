// tmctl read temps through loopback Modbus TCP, paired run for run with mbpoll's Modbus
// TCP client reading the same four registers from the same virtual module's gateway
// face: from the spawn to the reaped exit.
#include "modbus/NetworkPort.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"
#include "support/Process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kPairs = 25;
constexpr auto kGiveUp = 10s;

struct Reader {
    std::string name;
    std::vector<std::string> argv;
    std::string expected; // in the output of a good read: channel 1's 25.3 °C
};

std::vector<Reader> Readers(const NetworkPort& face, int baud) {
    return {
        // Both wait up to a second for the reply, so that a busy machine slows a run
        // rather than failing it; an answered read never waits for its time-out.
        {"tmctl",
         {TMCTL_PROGRAM, "--port", NetworkPortName(face), "--baud", std::to_string(baud),
          "--timeout", "1000", "read", "temps"},
         "25.3"},
        // Holding registers from 1-based reference 41: 0x0028..0x002B, unit id 1.
        {"mbpoll",
         {"mbpoll", "-m", "tcp", "-a", "1", "-t", "4", "-r", "41", "-c", "4", "-o", "1", "-1",
          face.host, "-p", std::to_string(face.port)},
         "253"},
    };
}

// The median wall time per reader, or false when any run failed.
bool Measure(int baud, const ScratchDir&) {
    modulesim::SimulatorOptions options = ModuleAt(baud);
    options.listen = {NetworkPort{NetworkFraming::ModbusTcp, "127.0.0.1", 0}};
    modulesim::ModuleSimulator module(options);
    if (!module.start({})) {
        std::fprintf(stderr, "module: %s\n", module.lastError().c_str());
        return false;
    }
    const std::vector<Reader> readers = Readers(module.listening().at(0), baud);
    std::vector<std::vector<double>> samples(readers.size());
    // One unmeasured run each first, to load both programs into the page cache.
    for (int run = -1; run < kPairs; ++run) {
        for (std::size_t turn = 0; turn < readers.size(); ++turn) {
            // Who goes first alternates, so neither always follows the other's exit.
            const std::size_t i = (turn + static_cast<std::size_t>(run + 1)) % readers.size();
            const Reader& reader = readers[i];
            const ProcessRun result = RunProcess(reader.argv, kGiveUp);
            if (result.status != 0 || result.output.find(reader.expected) == std::string::npos) {
                std::fprintf(stderr, "%s at %d: exit %d\n%s%s", reader.name.c_str(), baud,
                             result.status, result.output.c_str(), result.errors.c_str());
                return false;
            }
            if (run >= 0) {
                samples[i].push_back(result.wall.count());
            }
        }
    }
    const std::string suffix = "_tcp_read_temps_" + std::to_string(baud);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        PrintFigure(readers[i].name + suffix + "_median", Median(samples[i]), "ms");
    }
    PrintFigure("tmctl_over_mbpoll" + suffix + "_ratio", Median(samples[0]) / Median(samples[1]),
                "x", 3);
    return true;
}

} // namespace

int main() {
    return MeasureAtEachRate(Measure);
}
