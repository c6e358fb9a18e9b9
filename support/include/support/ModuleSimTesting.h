// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"
#include "modulesim/ModuleModel.h"

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace modulesim::test {

// Generous bounds for waiting on a real pseudo-terminal; never asserted on.
inline constexpr std::chrono::milliseconds kPatience{5000};

// The bytes given, followed by their CRC.
Bytes withCrc(std::initializer_list<std::uint8_t> bytes);

// A module at `address` with random ID `id`, at 9600 (baud index 5) unless told.
ModuleConfig moduleAt(std::uint8_t address, std::uint16_t id, int baudIndex = 5);

// Reading the random ID from `station`, and the reply that carries `id`.
Bytes readId(std::uint8_t station);
Bytes idReply(std::uint8_t station, std::uint16_t id);

// The client side of the module's pseudo-terminal, set up the way a serial port
// program does it: plain open() and termios, raw, at the given speed, stop bits and parity.
class SerialClient {
public:
    explicit SerialClient(const std::string& path);
    ~SerialClient();
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // `parity`: 0, PARENB, or PARENB | PARODD.
    void configure(speed_t speed, bool twoStopBits = false, tcflag_t parity = 0);
    void send(const Bytes& bytes);
    // Reads until `count` bytes have come or kPatience has passed.
    Bytes receive(std::size_t count);
    // Whatever has already arrived, without waiting.
    Bytes pending();
    // Sends a request and reads a reply of the expected length.
    Bytes exchange(const Bytes& request, std::size_t replyLength);

private:
    int fd_ = -1;
};

// A client of the module's TCP face on the loopback address, as a gateway's client is.
class TcpClient {
public:
    explicit TcpClient(std::uint16_t port);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void send(const Bytes& bytes);
    // Reads until `count` bytes have come, the server closed or `patience` passed.
    Bytes receive(std::size_t count, std::chrono::milliseconds patience = kPatience);
    // Whether the server closed the connection within kPatience (bytes before it are read).
    bool closedByServer();
    void close();

private:
    int fd_ = -1;
};

// A loopback TCP port that was free a moment ago, for a program that must be told one.
std::uint16_t freeLoopbackPort();

// A child process with its standard output and error read through pipes.
class Subprocess {
public:
    explicit Subprocess(const std::vector<std::string>& argv);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // The next line of standard output, or nothing at end of output or after kPatience.
    std::optional<std::string> readLine();
    void signal(int number);
    // Waits for the exit (killing the child after kPatience); the exit status, or -1
    // when the child did not exit normally. Drains the output first.
    int wait();
    const std::string& errorOutput() const { return stderrText_; }
    // Everything on standard output not yet returned by readLine.
    std::string remainingOutput();

private:
    void drain(int fd, std::string& into, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string stdoutText_;
    std::string stderrText_;
    std::optional<int> status_;
};

// The full path of an executable found on PATH, if any.
std::optional<std::string> findOnPath(const std::string& name);

} // namespace modulesim::test
