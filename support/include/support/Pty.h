// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct termios;

// The master side of a raw pseudo-terminal, standing in for the far end of a
// serial cable; its slave device is what the program under test opens. The
// master never blocks, so that one thread can flood the line and also run the
// program that drains it.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return slaveKeepAlive_ >= 0; }
    const std::string& slavePath() const { return slavePath_; }

    // Names the slave with a symbolic link at `path`, as a port map names an
    // adapter; the link goes with the pseudo-terminal.
    bool link(const std::string& path);

    // All of `bytes`, waiting while the line is full.
    void write(const ByteArray& bytes);
    // As much of `bytes` as the line takes now.
    std::size_t writeSome(const std::uint8_t* bytes, std::size_t count);
    // Reads until `count` bytes arrived or the wait ran out.
    ByteArray read(std::size_t count, std::chrono::milliseconds wait);
    // The line settings that the slave's user has set, as the master sees them.
    bool lineSettings(termios& out) const;

private:
    int master_ = -1;
    // Held open so that the master never reads EIO between the program's
    // closes and opens of the slave.
    int slaveKeepAlive_ = -1;
    std::string slavePath_;
    std::string link_;
};
