// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <variant>

// A secret read from its own file (the MQTT password): the file's first line,
// refused when other users may read the file. Nothing of the content ever goes
// into a message.
namespace serve {

struct SecretProblem {
    enum class Kind {
        Unreadable,
        // Readable by its group or by everyone: refused even though it opened.
        Exposed,
        // A credential's name outside a service that has credentials.
        NoCredentials,
        // Read, but its line would not be the password meant (a NUL, a space at
        // an end): refused as a fault of the configuration.
        Malformed,
    };
    Kind kind = Kind::Unreadable;
    std::string message; // names the file and, when exposed, its mode
};

using SecretResult = std::variant<std::string, SecretProblem>;

// The password in a secret file's `content`: its first line, a UTF-8 byte-order
// mark and a line end (LF or CRLF) left out. A NUL, a carriage return inside the
// line, a space or tab at either end, or an empty line is refused: each would send
// another password than the one the user typed. `file` names it in the message.
SecretResult secretOf(const std::string& content, const std::string& file);

// `path` as the configuration gives it: an absolute path, or the name of a
// systemd credential (LoadCredential=NAME:...), found in $CREDENTIALS_DIRECTORY.
SecretResult readSecret(const std::string& path);

// Where `path` is read from, with `credentials` the value of
// $CREDENTIALS_DIRECTORY (nullptr: unset); empty when a credential is named
// and there is no such folder.
std::string secretLocation(const std::string& path, const char* credentials);

} // namespace serve
