// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A long day at the bench on virtual time: read after read through the main
// window, each answered by a module that says something new every cycle, so a
// stale or misplaced value shows. Memory must not grow with the number of
// cycles; the monitor grows by design, so it is cleared with its own button
// every kClearEvery cycles, as a technician would.
#include "ReplyInvariants.h"
#include "support/ConsoleFixture.h"
#include "support/ProcessStatus.h"

#include <QCoreApplication>
#include <QLocale>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

// AddressSanitizer keeps freed blocks in a quarantine of up to 256 MB, which
// would pass for growth; a small one still catches a use after free here.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}

namespace {

using namespace std::chrono_literals;

constexpr int kCycles = 100000;
constexpr int kFirstMeasure = 1000;
constexpr int kClearEvery = 1000;
// Request out, reply read within a poll, OnComm after more than 100 ms of
// silence (the third poll), then the 300 ms reply timer: 500 ms; a poll to spare.
constexpr auto kCycle = 550ms;
constexpr std::uint64_t kGrowthLimitKiB = 10 * 1024;

using ReplyInvariants::TextSaysTenths;

// One read: its button, and whether its field shows register value `word`
// (for a read of four, register k holds word + k).
struct Read {
    QPushButton* ConsoleControls::*button;
    std::function<bool(const ConsoleControls&, std::uint16_t)> shows;
};

bool Shows(QLineEdit* field, std::uint16_t word, bool temperature) {
    const auto raw = static_cast<std::int16_t>(word);
    if (temperature && raw == -2048) {
        return field->text() == QStringLiteral("错误");
    }
    return TextSaysTenths(field->text(), raw, QLocale::c());
}

std::vector<Read> Reads() {
    const auto channel = [](QLineEdit* ConsoleControls::*field, bool temperature) {
        return [=](const ConsoleControls& w, std::uint16_t v) {
            return Shows(w.*field, v, temperature);
        };
    };
    const auto four = [](std::array<QLineEdit * ConsoleControls::*, 4> fields, bool temperature) {
        return [=](const ConsoleControls& w, std::uint16_t v) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (!Shows(w.*fields[k], static_cast<std::uint16_t>(v + k), temperature)) {
                    return false;
                }
            }
            return true;
        };
    };
    const auto number = [](QLineEdit* ConsoleControls::*field) {
        return [=](const ConsoleControls& w, std::uint16_t v) {
            return (w.*field)->text().toUInt() == v;
        };
    };
    const auto index = [](QComboBox* ConsoleControls::*list) {
        return [=](const ConsoleControls& w, std::uint16_t v) {
            const int entries = (w.*list)->count();
            const int sent = v % entries;
            // bt's own rule: 43000 and 56000, which no PC line runs, are shown as 9600.
            const int shown = list == &ConsoleControls::bt && (sent == 8 || sent == 9) ? 5 : sent;
            return (w.*list)->currentIndex() == shown;
        };
    };
    using W = ConsoleControls;
    return {
        {&W::Command8, channel(&W::CH1, true)},
        {&W::Command9, channel(&W::CH2, true)},
        {&W::Command10, channel(&W::CH3, true)},
        {&W::Command11, channel(&W::CH4, true)},
        {&W::Command12, four({&W::CH1, &W::CH2, &W::CH3, &W::CH4}, true)},
        {&W::Command2, channel(&W::just1, false)},
        {&W::Command14, channel(&W::just2, false)},
        {&W::Command16, channel(&W::just3, false)},
        {&W::Command18, channel(&W::just4, false)},
        {&W::Command22, four({&W::just1, &W::just2, &W::just3, &W::just4}, false)},
        {&W::Command29, number(&W::random_ID)},
        {&W::Command20, number(&W::fhGPRSaddr)},
        {&W::Command7, index(&W::bt)},
        {&W::Command65, index(&W::usart_stop)},
        {&W::Command55, index(&W::usart_PS)},
    };
}

// A list register holds an index inside its list: value modulo the list's size.
std::optional<int> ListSize(const ByteArray& request) {
    const int reg = request[2] << 8 | request[3];
    if (reg == 0x0003) {
        return 12;
    }
    if (reg == 0x0008 || reg == 0x0009) {
        return 3;
    }
    return std::nullopt;
}

TEST_F(ConsoleFixture, SoakOfReadsOnVirtualTimeNeitherLeaksNorGrows) {
    QLocale::setDefault(QLocale::c());
    openPort();
    ASSERT_TRUE(window->AllowMonitor);

    // The module's answer this cycle: a value that walks through every 16-bit
    // pattern's neighbourhood, so that sign, error mark and carries all occur.
    std::uint16_t value = 0;
    lib.responder = [&](int, int, const ByteArray& request) -> std::optional<ByteArray> {
        if (request.size() != 8 || request[1] != 0x03) {
            return std::nullopt;
        }
        const int registers = request[5];
        ByteArray reply = {request[0], 0x03, static_cast<std::uint8_t>(2 * registers)};
        for (int k = 0; k < registers; ++k) {
            std::uint16_t word = static_cast<std::uint16_t>(value + k);
            if (const auto entries = ListSize(request)) {
                word = static_cast<std::uint16_t>(value % *entries);
            }
            reply.push_back(static_cast<std::uint8_t>(word >> 8));
            reply.push_back(static_cast<std::uint8_t>(word & 0xFF));
        }
        ReplyInvariants::AppendCrc(reply);
        return reply;
    };

    const std::vector<Read> reads = Reads();
    int wrong = 0;
    int unasked = 0;
    std::uint64_t rssAtFirst = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        value = static_cast<std::uint16_t>(cycle * 40503U);
        const Read& read = reads[static_cast<std::size_t>(cycle) % reads.size()];
        (ui.*read.button)->click();
        clock.advance(kCycle);
        // The event loop between two presses: the monitor's scroll bar posts
        // its changes, and they would pile up unread otherwise.
        QCoreApplication::processEvents();
        if (!read.shows(ui, value) && ++wrong <= 5) {
            ADD_FAILURE() << "cycle " << cycle << ": the field does not show " << value;
        }
        if (cycle % kClearEvery == 0) {
            // One frame a press, and none that nobody asked for.
            unasked += static_cast<int>(lib.written().size()) - kClearEvery;
            ui.Command23->click();
            lib.clearCalls();
            lib.clearWritten();
        }
        if (cycle == kFirstMeasure) {
            rssAtFirst = ResidentKiB();
        }
    }
    const std::uint64_t rssAtEnd = ResidentKiB();
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("[soak] %d request/reply cycles in %.1f s (%.0f virtual s); wrong fields %d, "
                "frames beyond the presses %d\n",
                kCycles, seconds, kCycles * std::chrono::duration<double>(kCycle).count(), wrong,
                unasked);
    std::printf("[soak] RSS after %d cycles %llu KiB, after %d cycles %llu KiB (growth %lld KiB)\n",
                kFirstMeasure, static_cast<unsigned long long>(rssAtFirst), kCycles,
                static_cast<unsigned long long>(rssAtEnd),
                static_cast<long long>(rssAtEnd) - static_cast<long long>(rssAtFirst));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unasked, 0);
    EXPECT_LT(rssAtEnd, rssAtFirst + kGrowthLimitKiB);
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
