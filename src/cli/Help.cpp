// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Help.h"

#include "cli/Arguments.h"
#include "cli/Discovery.h"
#include "cli/Links.h"
#include "cli/Session.h"
#include "notice/Licence.h"

#include <map>

#ifndef TMCTL_VERSION
#error "TMCTL_VERSION comes from the build"
#endif

namespace cli {

namespace {

// "7 s", "14.1 s": a wait as help states it, to a tenth.
std::string secondsText(std::chrono::milliseconds wait) {
    const long long tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) +
           (tenths % 10 == 0 ? "" : "." + std::to_string(tenths % 10)) + " s";
}

// "1-247", from the device table's unicast stations.
std::string stationRange() {
    return std::to_string(kFirstStation) + "-" + std::to_string(kLastStation);
}

const std::map<std::string, std::string>& commandTexts() {
    static const std::map<std::string, std::string> kTexts{
        {"ports", R"(Usage: tmctl ports [--json|--csv]

List the serial ports: number (COMn), device and description. The numbers are
the console's: entries of its port map first, then the system's devices. Then
each port's state: present; missing (a port-map entry naming a device that is
not there); network (a gateway's name, shown as it is). Last, the device's name
under /dev/serial/by-id ("-" for none; null in JSON), which stays the same when
the adapter is plugged in again: use it in scripts and in the port map.
)"},
        {"read", R"(Usage: tmctl read [temps|offsets|address|line|id|all]

Read from the module at --address; default: temps.
  temps     the four temperatures in °C (null for a channel in error)
  offsets   the four offsets in °C
  address   the station address the module holds
  line      baud, stop bits and parity the module holds
  id        the module's random ID
  all       all of them
JSON keys: address (the station asked), temperatures_c, offsets_c,
station_address, baud, stop_bits ("1", "1.5" or "2"), parity ("none", "odd",
"even"), id.
)"},
        {"set", R"(Usage: tmctl set offset CH VALUE
       tmctl set offsets V1,V2,V3,V4
       tmctl set address N [--restart]
       tmctl set line [--to-baud R] [--to-stop 1|2] [--to-parity P] [--restart]

Write a setting and read it back; exit 6 when it reads back otherwise.
  offset CH VALUE   channel CH (1-4), VALUE in °C, -12.8 to 12.7, one decimal
  offsets LIST      all four offsets, channel 1 first
  address N         station address )" +
                    stationRange() + R"(
  line              the module's baud rate, stop bits and parity
Address and line take effect when the module restarts. --restart restarts it
and reads the settings back at the new address and line. Through a network
gateway, set line --restart is refused: the gateway's own serial settings must
change first. Set the line, run tmctl restart (it sends the restart and stops
there: the module is out of sight until the gateway runs its new line), then set
the gateway to match and read to check.
)"},
        {"restart", std::string(R"(Usage: tmctl restart

Restart the module at --address; it takes any new address and line settings.
It reads them first, and the restart counts as done when the module answers
again at them, whether or not it replied to the restart (a module may restart
before its reply is out). It is given )") +
                        secondsText(restartWait(std::chrono::milliseconds(0))) +
                        R"( to restart plus three reply
time-outs at its line ()" +
                        secondsText(restartWait(defaultReplyTimeout(9600))) +
                        R"( at 9600 baud); exit 4 if it does not come back.
Prints the address and line it answers at.
)"},
        {"find", std::string(R"(Usage: tmctl find [--ports LIST] [--rates LIST] [--both-stops]

Look for a module on each port at each rate and framing with a broadcast
probe, and print port, device, rate, stop bits, parity, station address and
ID. LIST: comma-separated, ports as COMn or device paths (default: every
port), rates (default: 9600, then the rest fastest first). At each rate it
tries even, odd and no parity (only --parity's when given) with --stop's stop
bits; --both-stops tries 1 and 2. Each attempt waits only the rate's reply
time-out: a port where nothing answers takes )") +
                     secondsText(findWaitPerPort(false)) + " (" +
                     secondsText(findWaitPerPort(true)) + R"( with --both-stops).
One module per port: several answering one broadcast garble it; use scan.
find searches serial ports only: a network port (tcp://, rtu+tcp://) is refused when
named and left out of the list, as its gateway sets the rate; use scan there.
)"},
        {"scan", R"(Usage: tmctl scan [--from A] [--to B]

Ask every address from A to B (default )" +
                     std::to_string(kFirstStation) + " to " + std::to_string(kLastStation) +
                     R"() on one line and list the
modules that answer: address, ID and temperatures. JSON: an array of objects
with the keys address, id and temperatures_c. On a terminal, standard error
shows how far it got (not with --json). Ctrl-C ends it: the modules found so
far are printed, and the exit status is 130.
)"},
        {"watch", R"(Usage: tmctl watch [--interval SECONDS] [--count N] [--output FILE]

Read the temperatures of the stations in --address (a list: 1,2,5) every
interval (default 1, fractions allowed: 0.2; 0 reads as fast as the line
allows) and print one line per station and sample with an ISO 8601 local time
to the millisecond; to a terminal, a live table. A sample the line cannot keep
up with is skipped and counted; the schedule does not drift. A failed read is
a gap. --output appends CSV (time,address,ch1,ch2,ch3,ch4; the header first in
a new or empty file) and flushes each line; a file that does not start with
that header is refused (exit 2), nothing written. If the port vanishes, watch says
so and keeps trying at each sample. Ctrl-C or --count ends it with a summary
on standard error: samples, failures, min/mean/max per channel.
)"},
        {"dump", R"(Usage: tmctl dump

Print the module's settings as JSON: station_address, baud, stop_bits, parity,
offsets_c and id; apply reads the same file.
)"},
        {"commission", R"(Usage: tmctl commission --first N [--last M] [--factory-address A]
                        [--set-line RATE,FRAMING] [--record FILE]

Give new modules, connected one at a time, station addresses from N on. It asks
the factory address A (default 1) once a second until a module answers, reads
its ID, gives it the next free address (one at which something answers is
skipped, and said so), with --set-line its line too (19200,8E1), restarts it
and checks that it answers at the new address with the same ID: "module 4660
is now station 12; connect the next one". Two modules answering at once (a
garbled answer) are told to be connected one at a time; nothing is written.
It ends after M (default 247) or on Ctrl-C (exit 130); a module that does not
come back ends it too, recorded as failed. Standard output: the modules done
(time, id, address, line, result). --record appends them as CSV
(time,port,id,address,line,result) to a new or empty file or one with that
header.
)"},
        {"calibrate",
         R"(Usage: tmctl calibrate --channel 1[,2,3,4] --reference DEGREES [--samples N]
                       [--interval SECONDS] [--max-spread DEGREES] [--record FILE]
                       [--dry-run]

Set channels' offsets so that they read the reference their sensors sit in.
Reads the offsets, takes N samples (default 10) an interval apart (default 1
s), and refuses, writing nothing (exit 8), a channel in error, one not settled
(spread above --max-spread, default 0.3), or one whose new offset (old +
reference - mean, to the tenth) falls outside -12.8..12.7. Then writes,
samples again and shows before -> after; a channel that did not move by its
offset change gets its old offset back (exit 6). --dry-run shows what it
would write. JSON: one object per channel. --record appends a CSV row per
channel (time,port,station,id,channel,reference,samples,mean_before,
spread_before,offset_before,offset_after,mean_after,result).
)"},
        {"backup", R"(Usage: tmctl backup DIR [--config FILE | --port P --addresses LIST]

Save every station's settings: those named in the service's configuration
(default /etc/tmctl/serve.toml) or those in LIST (1-20,31) on one port. One
dump per station in DIR/LINE/ADDRESS.json (apply reads it) with the module's
id and the time, and DIR/index.json of what was found, missing or failed,
which standard output lists too. A port the service holds is reported busy
with the way to stop it. Exit 4 when a station is missing, 3 when a port
fails.
)"},
        {"restore", R"(Usage: tmctl restore DIR [--dry-run] [--replacement]
                     [--config FILE | --port P --addresses LIST]

Print the plan, per station: what differs from its file and whether the
module there is the one the file came from; then write only what differs and
read it back (exit 6 when it differs). A different module at a station gets
the file's offsets and line only with --replacement; without it, it is left
as it is (exit 8). A file's station address is never written, nor a line
other than the one the station is reached on. --dry-run: the plan alone.
)"},
        {"apply", R"(Usage: tmctl apply FILE [--with-address]

Write the settings of a dump file to the module at --address. Every key and
value is checked first; if any is wrong, nothing is written. The file's
station_address is written only when its id is the module's own (a restore)
or with --with-address; otherwise the module keeps its address, and standard
error says so: a dump copied to another module never gives two modules one
address. Restarts the module when its address or line changes, then reads
everything back at the new settings (exit 6 when anything differs). The id
key is not written.
)"},
    };
    return kTexts;
}

} // namespace

std::string toolHelp() {
    return std::string(R"(Usage: tmctl [OPTIONS] COMMAND [ARGS]
Read and configure four-channel temperature transmitter modules over a serial
line (Modbus RTU), or through a network gateway (Modbus TCP, RTU over TCP).

)") + optionsHelp() +
           R"(
Network gateways:
  --port tcp://HOST[:PORT]      Modbus TCP (port 502 unless given); the unit id
                                is the station address
  --port rtu+tcp://HOST:PORT    RTU frames, CRC and all, over a TCP stream (a
                                serial device server in transparent mode)
  --baud is the rate of the gateway's serial side; the reply time-out adds
  )" + std::to_string(kNetworkMargin.count()) +
           R"( ms for the gateway and the network. Every command works through a
  gateway except find; set line --restart is refused there. Modbus has no
  authentication; use it on a trusted network or through a tunnel.

Commands:
  ports                         the serial ports: number, device, description
  read [temps|offsets|address|line|id|all]
                                read from the module (default temps)
  set offset CH VALUE           set one channel's offset in °C (-12.8..12.7)
  set offsets V1,V2,V3,V4       set all four offsets
  set address N                 set the station address ()" +
           stationRange() + R"() [--restart]
  set line [--to-baud R] [--to-stop 1|2] [--to-parity none|odd|even]
                                set the module's line settings [--restart]
  restart                       restart the module and wait until it answers
  find [--ports LIST] [--rates LIST] [--both-stops]
                                look for a module on ports, rates and framings
  scan [--from A] [--to B]      list the modules on one line
  watch [--interval SECONDS] [--count N] [--output FILE]
                                log temperatures
  dump                          all settings as JSON
  apply FILE [--with-address]   write a dump's settings and verify them
  commission --first N [--last M] [--factory-address A] [--set-line R,F]
             [--record FILE]    give new modules their addresses, one at a time
  calibrate --channel LIST --reference DEGREES [--samples N] [--interval S]
            [--max-spread D] [--record FILE] [--dry-run]
                                set offsets so that channels read a reference
  backup DIR                    save every station's settings (--config or
                                --port with --addresses)
  restore DIR [--dry-run] [--replacement]
                                write the saved settings back where they differ
  serve [--config FILE]         poll every configured module unattended and
                                serve the readings to Prometheus (tmctl-serve)
  help [COMMAND]                this help, or one command's

Exit status:
    0  done
    2  bad usage or value
    3  port not found, busy or not permitted; a gateway refused, unknown or
       unreachable
    4  no reply
    5  the module refused (exception code and meaning)
    6  read back differs
    7  the record could not be written (watch --output, --record)
    8  a job stopped before writing: a channel unsettled, in error or off
       range; another module at a station; no free address
  130  scan interrupted by Ctrl-C, or commission (what it found or did is
       printed)
)";
}

std::optional<std::string> commandHelp(const std::string& command) {
    const auto it = commandTexts().find(command);
    if (it == commandTexts().end()) {
        return std::nullopt;
    }
    return it->second + "\n" + optionsHelp();
}

std::string versionText() {
    return std::string("tmctl ") + TMCTL_VERSION + "\n" + std::string(notice::kLicence);
}

} // namespace cli
