// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
#include <sys/prctl.h>
#include <sys/socket.h>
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
    if (linkPath.empty() && options_.listen.empty()) {
        return fail("nothing to serve: no link path and no address to listen on");
    }
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(errnoText("pipe2"));
    }
    for (const GatewayAddress& address : options_.listen) {
        auto face = std::make_unique<TcpFace>();
        if (auto refusal = face->listen(address)) {
            return fail(std::move(*refusal));
        }
        faces_.push_back(std::move(face));
    }
    if (!linkPath.empty()) {
        if (auto refusal = openTerminal()) {
            return fail(std::move(*refusal));
        }
        if (auto refusal = claimLink(linkPath)) {
            return fail(std::move(*refusal));
        }
        linkPath_ = linkPath;
    }

    started_ = options_.origin.value_or(SteadyClock::now());
    thread_ = std::thread([this] { run(); });
    return true;
}

std::vector<GatewayAddress> ModuleSimulator::listening() const {
    std::vector<GatewayAddress> addresses;
    for (const auto& face : faces_) {
        addresses.push_back(face->address());
    }
    return addresses;
}

// The pseudo-terminal, its slave held and its line preset; why not, if it cannot be had.
std::optional<std::string> ModuleSimulator::openTerminal() {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) {
        return errnoText("posix_openpt");
    }
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0) {
        return errnoText("grantpt/unlockpt");
    }
    std::array<char, PATH_MAX> name{};
    if (::ptsname_r(masterFd_, name.data(), name.size()) != 0) {
        return errnoText("ptsname_r");
    }
    devicePath_ = name.data();
    // Holding the slave open means the master never sees a hang-up between clients, and
    // the device keeps its line settings while nobody else has it open.
    slaveFd_ = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) {
        return errnoText("open " + devicePath_);
    }

    // Raw both ways so that no byte is translated or echoed back as a request. The
    // module's own line is preset so that a client which never sets one still matches.
    termios line{};
    if (::tcgetattr(masterFd_, &line) != 0) {
        return errnoText("tcgetattr");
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
        return errnoText("tcsetattr");
    }
    if (::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK) != 0) {
        return errnoText("fcntl");
    }
    return std::nullopt;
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
    faces_.clear();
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

void ModuleSimulator::setStationFault(std::uint8_t address, std::optional<Fault> fault) {
    std::lock_guard lock(mutex_);
    stationFaults_.set(address, fault);
}

void ModuleSimulator::dropClients() {
    dropClients_ = true;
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
    return heard_;
}

bool ModuleSimulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, timeout, [&] { return heard_ >= count; });
}

void ModuleSimulator::clearRequests() {
    std::lock_guard lock(mutex_);
    records_.clear();
    heard_ = 0;
}

void ModuleSimulator::note(const std::string& text) {
    if (options_.onNote) {
        options_.onNote(text);
    }
}

void ModuleSimulator::run() {
    // A reply is due when the request and the reply would have crossed the line
    // (1.8 ms at 115200); the default 50 µs slack would send it late by up to that.
    // One nanosecond: zero would restore the default.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    RequestFramer framer;
    for (;;) {
        // The slowest module's gap, so that no module's request is cut short.
        std::chrono::microseconds gap{0};
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < bus_.size(); ++i) {
                gap = std::max(gap, silenceGap(bus_.module(i).activeLine().baudRate()));
            }
        }
        std::optional<Instant> deadline = framer.silenceDeadline(gap);
        // A descriptor below zero is skipped by poll: the line may have no terminal.
        std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {masterFd_, POLLIN, 0}};
        for (const auto& face : faces_) {
            face->addPollFds(fds);
            const auto faceDeadline = face->silenceDeadline(gap);
            if (faceDeadline && (!deadline || *faceDeadline < *deadline)) {
                deadline = faceDeadline;
            }
        }
        std::optional<SteadyClock::time_point> until;
        if (deadline) {
            until = SteadyClock::time_point(*deadline);
        }
        if (pollUntil(fds.data(), fds.size(), until) < 0 && errno != EINTR) {
            note(errnoText("poll"));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (masterFd_ >= 0 && !serveTerminal(fds[1].revents, framer, gap)) {
            return;
        }
        if (!serveNetwork(std::span(fds).subspan(2), gap)) {
            return;
        }
    }
}

bool ModuleSimulator::serveTerminal(short revents, RequestFramer& framer,
                                    std::chrono::microseconds gap) {
    if ((revents & POLLIN) != 0) {
        std::array<std::uint8_t, 512> buffer{};
        const auto count = ::read(masterFd_, buffer.data(), buffer.size());
        if (count > 0) {
            framer.push(std::span(buffer.data(), static_cast<std::size_t>(count)), nowInstant());
        }
    } else if ((revents & (POLLHUP | POLLERR)) != 0) {
        // No client holds the device; wait rather than spin until one does. The network
        // faces are served meanwhile, since the wait is short.
        if (waitForStop(SteadyClock::now() + std::chrono::milliseconds(faces_.empty() ? 50 : 5))) {
            return false;
        }
    }
    if (const auto stale = framer.dropIfSilent(nowInstant(), gap); !stale.empty()) {
        note("dropped incomplete bytes: " + toHex(stale));
    }
    while (const auto request = framer.next()) {
        if (const auto skipped = framer.takeDropped(); !skipped.empty()) {
            note("dropped bytes before a request: " + toHex(skipped));
        }
        termios master{};
        const bool lineKnown = ::tcgetattr(masterFd_, &master) == 0;
        const auto plan = handle(*request, [&](const LineSettings& line) {
            return lineKnown && lineMatches(master, line);
        });
        if (!sendPlanned(plan, masterFd_, std::nullopt) || waitForStop(SteadyClock::now())) {
            return false;
        }
    }
    return true;
}

bool ModuleSimulator::serveNetwork(std::span<const pollfd> polled, std::chrono::microseconds gap) {
    const auto noteFn = [this](const std::string& text) { note(text); };
    if (dropClients_.exchange(false)) {
        for (const auto& face : faces_) {
            face->closeClients();
        }
    }
    for (const auto& face : faces_) {
        face->service(polled, nowInstant(), noteFn);
        face->dropIfSilent(nowInstant(), gap, noteFn);
        for (const TcpRequest& request : face->takeRequests()) {
            const auto plan = handle(request.frame, [](const LineSettings&) { return true; });
            if (!sendPlanned(plan, request.client,
                             ReplyFraming(face->framing(), request.transaction)) ||
                waitForStop(SteadyClock::now())) {
                return false;
            }
        }
    }
    return true;
}

std::vector<Burst> ModuleSimulator::handle(const Bytes& request, const ModuleBus::Hears& hears) {
    if (options_.onFrame) {
        options_.onFrame(FrameDirection::Received, request);
    }
    std::vector<Burst> plan;
    std::string notice;
    {
        std::lock_guard lock(mutex_);
        const auto elapsed = [this] {
            return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() -
                                                                         started_);
        };
        bus_.setElapsed(elapsed());
        const BusReply result = bus_.handleRequest(request, hears);
        bus_.setElapsed(elapsed());
        RequestRecord record{request, RequestOutcome::NotAnswered, {}, result.answeredBy};
        if (result.heard == 0) {
            record.outcome = RequestOutcome::LineMismatch;
            notice = "not heard: the line differs from " + describeLines(bus_);
        } else if (result.reply) {
            plan = planReply(*result.reply, request.size(), result.baud,
                             stationFaults_.forReply(fault_, result.answeredBy));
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
        ++heard_;
        if (options_.keepRequests) {
            records_.push_back(std::move(record));
        }
    }
    recorded_.notify_all();
    if (!notice.empty()) {
        note(notice);
    }
    return plan;
}

bool ModuleSimulator::sendPlanned(const std::vector<Burst>& plan, int fd,
                                  std::optional<ReplyFraming> framing) {
    const auto received = SteadyClock::now();
    Bytes frame;
    for (const Burst& burst : plan) {
        if (waitForStop(received + burst.at)) {
            return false;
        }
        const Bytes wire = framing ? framing->shape(burst) : burst.bytes;
        switch (writeAll(fd, wire, framing.has_value())) {
        case Written::All:
            break;
        case Written::Stopped:
            return false;
        case Written::Stuck:
            note(framing ? "dropped unsent reply bytes: the client reads nothing"
                         : "dropped unsent reply bytes: nobody reads the device");
            return true;
        case Written::Gone:
            return true;
        }
        frame.insert(frame.end(), burst.bytes.begin(), burst.bytes.end());
        if (burst.endsFrame) {
            if (framing && wire.empty()) {
                note("the gateway dropped a reply whose CRC failed: " + toHex(frame));
            }
            if (options_.onFrame) {
                options_.onFrame(FrameDirection::Sent, frame);
            }
            frame.clear();
        }
    }
    return true;
}

ModuleSimulator::Written ModuleSimulator::writeAll(int fd, const Bytes& bytes, bool socket) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::uint8_t* from = bytes.data() + written;
        const std::size_t left = bytes.size() - written;
        // A client that went away must not kill the program with SIGPIPE.
        const auto count = socket ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Written::Gone;
        }
        // The queue is full because nobody reads it; don't hang on it.
        std::array<pollfd, 2> fds{{{stopPipe_[0], POLLIN, 0}, {fd, POLLOUT, 0}}};
        const auto ready =
            pollUntil(fds.data(), fds.size(), SteadyClock::now() + std::chrono::seconds(1));
        if (fds[0].revents != 0) {
            return Written::Stopped;
        }
        if (ready <= 0) {
            return Written::Stuck;
        }
    }
    return Written::All;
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
