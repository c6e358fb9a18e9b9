// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Tmctl.h"

#include "cli/Calibrate.h"
#include "cli/Commands.h"
#include "cli/Commission.h"
#include "cli/Discovery.h"
#include "cli/Fleet.h"
#include "cli/Help.h"
#include "cli/ThroughShare.h"
#include "cli/Watch.h"

#include <functional>
#include <map>

namespace cli {

namespace {

const std::map<std::string, std::function<Exit(Session&)>>& commands() {
    static const std::map<std::string, std::function<Exit(Session&)>> kCommands{
        {"ports", portsCommand},
        {"read", readCommand},
        {"set", setCommand},
        {"restart", restartCommand},
        {"find", findCommand},
        {"scan", scanCommand},
        {"watch", watchCommand},
        {"dump", dumpCommand},
        {"apply", applyCommand},
        {"commission", commissionCommand},
        {"calibrate", calibrateCommand},
        {"backup", backupCommand},
        {"restore", restoreCommand},
    };
    return kCommands;
}

int report(const Failure& failure, Environment& env) {
    env.out.flush();
    env.err << "tmctl: " << failure.what() << '\n';
    return static_cast<int>(failure.exit());
}

} // namespace

int runTmctl(const std::vector<std::string>& args, Environment& env) {
    try {
        const Invocation in = parseArguments(args);
        if (in.version) {
            env.out << versionText();
            return static_cast<int>(Exit::Done);
        }
        if (in.help) {
            const auto text =
                in.command.empty() ? std::optional(toolHelp()) : commandHelp(in.command);
            if (!text) {
                throw Failure(Exit::Usage, "no command '" + in.command + "'");
            }
            env.out << *text;
            return static_cast<int>(Exit::Done);
        }
        if (in.command.empty()) {
            throw Failure(Exit::Usage, "no command given (see tmctl --help)");
        }
        if (!in.exclusive) {
            env.openLink = throughShare(env.openLink, env.openShare, env.err);
        }
        Session session(in, env);
        return static_cast<int>(commands().at(in.command)(session));
    } catch (const Failure& failure) {
        return report(failure, env);
    } catch (const LinkError& error) {
        return report(Failure(error), env);
    }
}

} // namespace cli
