// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using serve::Listen;
using serve::Options;
using serve::parseOptions;
using serve::UsageError;

TEST(ServeOptions, DefaultsAreLoopbackAndTheSystemConfiguration) {
    const Options options = parseOptions({});
    EXPECT_EQ(options.config, "/etc/tmctl/serve.toml");
    EXPECT_EQ(options.listen, (Listen{"127.0.0.1", serve::kDefaultPort}));
    EXPECT_FALSE(options.check || options.once || options.help || options.version);
}

TEST(ServeOptions, ValuesAndFlagsInAnyOrder) {
    const Options options =
        parseOptions({"--once", "--listen", "[::1]:9000", "--config", "/tmp/a.toml"});
    EXPECT_EQ(options.config, "/tmp/a.toml");
    EXPECT_EQ(options.listen, (Listen{"::1", 9000}));
    EXPECT_TRUE(options.once);
    EXPECT_TRUE(parseOptions({"-h"}).help);
    EXPECT_EQ(parseOptions({"--listen", ":0"}).listen, (Listen{"", 0}));
}

struct Refusal {
    std::vector<std::string> args;
    std::string message;
};

TEST(ServeOptions, RefusesWhatItCannotUseNamingIt) {
    const Refusal cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"stray"}, "unknown option 'stray'"},
        {{"--config"}, "--config needs a value"},
        {{"--listen"}, "--listen needs a value"},
        {{"--listen", "localhost"}, "--listen localhost: HOST:PORT is needed"},
        {{"--listen", "127.0.0.1:65536"}, "the port must be 0..65535"},
        {{"--listen", "127.0.0.1:x"}, "the port must be 0..65535"},
        {{"--check", "--once"}, "--check and --once exclude each other"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.args.front());
        try {
            parseOptions(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
