#include "modulesim/ModuleSimulator.h"

#include "modulesim/LineMatch.h"
#include "modulesim/RequestFramer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace modulesim {

namespace {

using SteadyClock = std::chrono::steady_clock;

Instant nowInstant() {
    return std::chrono::duration_cast<Instant>(SteadyClock::now().time_since_epoch());
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Waits for any of `fds` until `until` (forever without it); the poll result.
int pollUntil(pollfd* fds, nfds_t count, std::optional<SteadyClock::time_point> until) {
    if (!until) {
        return ::ppoll(fds, count, nullptr, nullptr);
    }
    const auto left = std::max(SteadyClock::duration::zero(), *until - SteadyClock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    return ::ppoll(fds, count, &timeout, nullptr);
}

std::string describeLine(const LineSettings& line) {
    static constexpr std::array<const char*, kStopBitChoices> kStopBits{"1", "1.5", "2"};
    static constexpr std::array<const char*, kParityChoices> kParities{"none", "odd", "even"};
    return std::to_string(line.baudRate()) + " baud, " +
           kStopBits.at(static_cast<std::size_t>(line.stopBitIndex)) + " stop bits, parity " +
           kParities.at(static_cast<std::size_t>(line.parityIndex));
}

std::string describeLines(const ModuleBus& bus) {
    if (bus.size() == 1) {
        return "the module's " + describeLine(bus.module(0).activeLine());
    }
    std::string text = "every module's: ";
    for (std::size_t i = 0; i < bus.size(); ++i) {
        const LineSettings& line = bus.module(i).activeLine();
        text += (i == 0 ? "" : "; ") + std::to_string(line.address) + " at " + describeLine(line);
    }
    return text;
}

std::string joinAddresses(const std::vector<std::uint8_t>& addresses) {
    std::string text;
    for (const std::uint8_t address : addresses) {
        text += (text.empty() ? "" : ", ") + std::to_string(address);
    }
    return text;
}

std::vector<ModuleConfig> allModules(const SimulatorOptions& options) {
    std::vector<ModuleConfig> modules{options.module};
    modules.insert(modules.end(), options.moreModules.begin(), options.moreModules.end());
    return modules;
}

} // namespace

ModuleSimulator::ModuleSimulator(SimulatorOptions options)
    : options_(std::move(options)), bus_(allModules(options_)), fault_(options_.fault) {}

ModuleSimulator::~ModuleSimulator() {
    stop();
}

// A path that resolves is in use (another module's device, or any other file) and is
// left as it is; only a link a crashed run left (dangling, or naming our own device) is
// replaced. Returns why the path cannot be had.
std::optional<std::string> ModuleSimulator::claimLink(const std::string& linkPath) const {
    for (int attempt = 0;; ++attempt) {
        if (::symlink(devicePath_.c_str(), linkPath.c_str()) == 0) {
            return std::nullopt;
        }
        if (errno != EEXIST || attempt > 0) {
            return errnoText("symlink " + linkPath);
        }
        struct stat existing {};
        if (::lstat(linkPath.c_str(), &existing) != 0) {
            return errnoText("lstat " + linkPath);
        }
        if (!S_ISLNK(existing.st_mode)) {
            return linkPath + " exists and is not a symbolic link";
        }
        std::error_code error;
        const auto target = std::filesystem::read_symlink(linkPath, error);
        // A leftover link may name the very device just opened, its number freed and
        // handed out again; that one is ours to replace.
        if (target != devicePath_ && ::stat(linkPath.c_str(), &existing) == 0) {
            return linkPath + " is in use: it points at " + target.string();
        }
        if (::unlink(linkPath.c_str()) != 0) {
            return errnoText("unlink " + linkPath);
        }
    }
}

bool ModuleSimulator::start(const std::string& linkPath) {
    if (running()) {
        lastError_ = "already running";
        return false;
    }
    lastError_.clear();
    auto fail = [this](std::string message) {
        lastError_ = std::move(message);
        closeAll();
        return false;
    };

    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) {
        return fail(errnoText("posix_openpt"));
    }
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0) {
        return fail(errnoText("grantpt/unlockpt"));
    }
    std::array<char, PATH_MAX> name{};
    if (::ptsname_r(masterFd_, name.data(), name.size()) != 0) {
        return fail(errnoText("ptsname_r"));
    }
    devicePath_ = name.data();
    // Holding the slave open means the master never sees a hang-up between clients, and
    // the device keeps its line settings while nobody else has it open.
    slaveFd_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        return fail(errnoText("open " + devicePath_));
    }

    // Raw both ways so that no byte is translated or echoed back as a request. The
    // module's own line is preset so that a client which never sets one still matches.
    termios line{};
    if (::tcgetattr(masterFd_, &line) != 0) {
        return fail(errnoText("tcgetattr"));
    }
    ::cfmakeraw(&line);
    const LineSettings& settings = options_.module.line;
    if (const auto speed = termiosSpeed(settings.baudRate())) {
        ::cfsetispeed(&line, *speed);
        ::cfsetospeed(&line, *speed);
    }
    if (settings.stopBitIndex != 0) {
        line.c_cflag |= CSTOPB;
    }
    line.c_cflag |= parityFlags(settings);
    if (::tcsetattr(masterFd_, TCSANOW, &line) != 0) {
        return fail(errnoText("tcsetattr"));
    }
    if (::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK) != 0) {
        return fail(errnoText("fcntl"));
    }
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(errnoText("pipe2"));
    }

    if (auto refusal = claimLink(linkPath)) {
        return fail(std::move(*refusal));
    }
    linkPath_ = linkPath;

    thread_ = std::thread([this] { run(); });
    return true;
}

void ModuleSimulator::stop() {
    if (thread_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write(stopPipe_[1], &wake, 1);
        thread_.join();
    }
    closeAll();
}

void ModuleSimulator::closeAll() {
    for (int* fd : {&masterFd_, &slaveFd_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    // Only our own link: another module may have taken the path over since.
    if (!linkPath_.empty()) {
        std::array<char, PATH_MAX> target{};
        const auto length = ::readlink(linkPath_.c_str(), target.data(), target.size() - 1);
        if (length >= 0 &&
            std::string(target.data(), static_cast<std::size_t>(length)) == devicePath_) {
            ::unlink(linkPath_.c_str());
        }
        linkPath_.clear();
    }
}

std::size_t ModuleSimulator::moduleCount() const {
    return bus_.size();
}

ModuleModel ModuleSimulator::snapshot(std::size_t module) const {
    std::lock_guard lock(mutex_);
    return bus_.module(module);
}

void ModuleSimulator::setFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void ModuleSimulator::setBaseTemperature(int channel, std::optional<std::int16_t> tenths,
                                         std::size_t module) {
    std::lock_guard lock(mutex_);
    bus_.module(module).setBaseTemperature(channel, tenths);
}

std::vector<RequestRecord> ModuleSimulator::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t ModuleSimulator::requestCount() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

bool ModuleSimulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
}

void ModuleSimulator::clearRequests() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void ModuleSimulator::note(const std::string& text) {
    if (options_.onNote) {
        options_.onNote(text);
    }
}

void ModuleSimulator::run() {
    RequestFramer framer;
    std::array<std::uint8_t, 512> buffer{};
    for (;;) {
        // The slowest module's gap, so that no module's request is cut short.
        std::chrono::microseconds gap{0};
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < bus_.size(); ++i) {
                gap = std::max(gap, silenceGap(bus_.module(i).activeLine().baudRate()));
            }
        }
        std::optional<SteadyClock::time_point> until;
        if (const auto deadline = framer.silenceDeadline(gap)) {
            until = SteadyClock::time_point(*deadline);
        }
        std::array<pollfd, 2> fds{{{stopPipe_[0], POLLIN, 0}, {masterFd_, POLLIN, 0}}};
        if (pollUntil(fds.data(), fds.size(), until) < 0 && errno != EINTR) {
            note(errnoText("poll"));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const auto count = ::read(masterFd_, buffer.data(), buffer.size());
            if (count > 0) {
                framer.push(std::span(buffer.data(), static_cast<std::size_t>(count)),
                            nowInstant());
            }
        } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
            // No client holds the device; wait rather than spin until one does.
            if (waitForStop(SteadyClock::now() + std::chrono::milliseconds(50))) {
                return;
            }
        }
        if (const auto stale = framer.dropIfSilent(nowInstant(), gap); !stale.empty()) {
            note("dropped incomplete bytes: " + toHex(stale));
        }
        while (const auto request = framer.next()) {
            if (const auto skipped = framer.takeDropped(); !skipped.empty()) {
                note("dropped bytes before a request: " + toHex(skipped));
            }
            handle(*request);
            if (waitForStop(SteadyClock::now())) {
                return;
            }
        }
    }
}

void ModuleSimulator::handle(const Bytes& request) {
    if (options_.onFrame) {
        options_.onFrame(FrameDirection::Received, request);
    }
    termios master{};
    const bool lineKnown = ::tcgetattr(masterFd_, &master) == 0;

    std::vector<Burst> plan;
    std::string notice;
    {
        std::lock_guard lock(mutex_);
        const BusReply result = bus_.handleRequest(request, [&](const LineSettings& line) {
            return lineKnown && lineMatches(master, line);
        });
        RequestRecord record{request, RequestOutcome::NotAnswered, {}, result.answeredBy};
        if (result.heard == 0) {
            record.outcome = RequestOutcome::LineMismatch;
            notice = "not heard: the line differs from " + describeLines(bus_);
        } else if (result.reply) {
            plan = planReply(*result.reply, request.size(), result.baud, fault_);
            if (plan.empty()) {
                record.outcome = RequestOutcome::Silenced;
            } else if (result.answeredBy.size() > 1) {
                record.outcome = RequestOutcome::Collided;
                notice =
                    "collision: stations " + joinAddresses(result.answeredBy) + " answered at once";
            } else {
                record.outcome = RequestOutcome::Answered;
            }
            Bytes frame;
            for (const Burst& burst : plan) {
                frame.insert(frame.end(), burst.bytes.begin(), burst.bytes.end());
                if (burst.endsFrame) {
                    record.reply.swap(frame);
                    frame.clear();
                }
            }
        }
        records_.push_back(std::move(record));
    }
    recorded_.notify_all();
    if (!notice.empty()) {
        note(notice);
    }
    sendPlanned(plan);
}

void ModuleSimulator::sendPlanned(const std::vector<Burst>& plan) {
    const auto received = SteadyClock::now();
    Bytes frame;
    for (const Burst& burst : plan) {
        if (waitForStop(received + burst.at)) {
            return;
        }
        std::size_t written = 0;
        while (written < burst.bytes.size()) {
            const auto count =
                ::write(masterFd_, burst.bytes.data() + written, burst.bytes.size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // The device's queue is full because nobody reads it; don't hang on it.
            std::array<pollfd, 2> fds{{{stopPipe_[0], POLLIN, 0}, {masterFd_, POLLOUT, 0}}};
            const auto ready =
                pollUntil(fds.data(), fds.size(), SteadyClock::now() + std::chrono::seconds(1));
            if (fds[0].revents != 0) {
                return;
            }
            if (ready <= 0) {
                note("dropped unsent reply bytes: nobody reads the device");
                return;
            }
        }
        frame.insert(frame.end(), burst.bytes.begin(), burst.bytes.end());
        if (burst.endsFrame) {
            if (options_.onFrame) {
                options_.onFrame(FrameDirection::Sent, frame);
            }
            frame.clear();
        }
    }
}

bool ModuleSimulator::waitForStop(SteadyClock::time_point until) {
    for (;;) {
        pollfd stopFd{stopPipe_[0], POLLIN, 0};
        const int ready = pollUntil(&stopFd, 1, until);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace modulesim
