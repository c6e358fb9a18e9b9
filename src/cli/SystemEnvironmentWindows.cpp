#include "cli/SystemEnvironment.h"

#include "cli/OpenLink.h"
#include "cli/PortChoice.h"

#include <algorithm>
#include <thread>
#include <windows.h>

namespace cli {

std::chrono::steady_clock::time_point SystemClock::now() {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wallNow() {
    return std::chrono::system_clock::now();
}

void SystemClock::sleepUntil(std::chrono::steady_clock::time_point until) {
    // Windows has no signal that cuts a sleep short: Ctrl-C is seen between short
    // naps, soon enough for a person and not so often that an idle watch costs.
    constexpr auto kNap = std::chrono::milliseconds(50);
    while (!stop_) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kNap));
    }
}

std::vector<PortInfo> systemPorts() {
    // The system's list of serial ports: the driver's device name to the COM name.
    std::vector<PortInfo> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        BYTE data[256];
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        data[dataLength] = 0;
        const std::string port(reinterpret_cast<const char*>(data));
        const int number = comNumber(port);
        if (number > 0) {
            ports.push_back({number, comName(number), std::string(name, nameLength)});
        }
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.number < b.number; });
    return ports;
}

LinkOpener libModbusOpener() {
    return [](const std::string& device, const Line& line, std::chrono::milliseconds timeout) {
        return openLink(device, line, timeout);
    };
}

} // namespace cli
