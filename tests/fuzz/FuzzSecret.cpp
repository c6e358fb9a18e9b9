// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A password file's content: any bytes give a password of the first line alone, with
// no NUL, no CR or LF and no space or tab at either end, or a refusal that names the
// file and never quotes the content.
#include "serve/config/SecretFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const serve::SecretResult result = serve::secretOf(content, "/etc/tmctl/mqtt.secret");
    if (const auto* problem = std::get_if<serve::SecretProblem>(&result)) {
        const std::string named = "password file /etc/tmctl/mqtt.secret ";
        if (problem->message.rfind(named, 0) != 0 ||
            problem->kind != serve::SecretProblem::Kind::Malformed) {
            std::abort();
        }
        return 0;
    }
    const std::string& secret = std::get<std::string>(result);
    const bool edge = secret.empty() || secret.front() == ' ' || secret.front() == '\t' ||
                      secret.back() == ' ' || secret.back() == '\t';
    if (edge || secret.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        content.find(secret) == std::string::npos) {
        std::abort();
    }
    return 0;
}
