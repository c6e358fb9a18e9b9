// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <stdexcept>
#include <string>

namespace links {

// Why a link could not do what was asked. Each program turns these into its own
// terms in one table: tmctl into exit statuses, the service into failure reasons.
enum class Fault {
    NoReply,          // silence
    Garbled,          // an answer that does not hold together (bad CRC, cut short)
    Exception,        // the module answered with an exception; its code comes along
    Refused,          // the port would not open or connect (refused, no answer, not a serial port)
    PortNotFound,     // no such device, no such host
    PortBusy,         // another program holds it
    PortNotPermitted, // ours to open only with rights we lack
    PortLost,         // open, then gone or failing: a pulled adapter, a closed connection
    Invalid,          // a port name, a choice of port or a value the link cannot use
    Stopped,          // a stop was asked for while the link waited
};

// Thrown by a link for a fault; silence and garbled answers usually come back as a
// Reply instead, since scans expect them.
class LinkError : public std::runtime_error {
public:
    LinkError(Fault fault, const std::string& message, int exceptionCode = 0)
        : std::runtime_error(message), fault_(fault), exceptionCode_(exceptionCode) {}
    Fault fault() const { return fault_; }
    // The module's exception code, for Fault::Exception; 0 otherwise.
    int exceptionCode() const { return exceptionCode_; }

private:
    Fault fault_;
    int exceptionCode_;
};

} // namespace links
