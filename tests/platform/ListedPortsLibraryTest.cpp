// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/ListedPortsLibrary.h"

#include "support/FakeSerialLibrary.h"

#include <gtest/gtest.h>

namespace {

// The library that opens any number (the Win32 one) behind the list of the
// system's ports.
class ListedPorts : public testing::Test {
protected:
    ListedPorts() {
        auto fake = std::make_unique<FakeSerialLibrary>();
        ports = fake.get();
        ports->openable = {1, 2, 3, 12};
        library = std::make_unique<ListedPortsLibrary>(
            std::move(fake), PortMap({{1, QStringLiteral("COM1")},
                                      {2, QStringLiteral("tcp://127.0.0.1:1502")},
                                      {12, QStringLiteral("COM12")}}));
    }

    std::vector<int> opened() const {
        std::vector<int> numbers;
        for (const FakeSerialLibrary::Call& call : ports->calls()) {
            if (call.name == "sio_open") {
                numbers.push_back(call.port);
            }
        }
        return numbers;
    }

    FakeSerialLibrary* ports = nullptr;
    std::unique_ptr<ListedPortsLibrary> library;
};

TEST_F(ListedPorts, OnlyTheListedSerialPortsAreTried) {
    for (int n = 1; n <= 13; ++n) {
        const bool listed = n == 1 || n == 12;
        EXPECT_EQ(library->sio_open(n) == 0, listed) << "COM" << n;
        library->sio_close(n);
    }
    EXPECT_EQ(opened(), (std::vector<int>{1, 12})) << "a gateway's number is no serial port";
}

TEST_F(ListedPorts, ANewListCountsFromTheNextOpenAndAnOpenPortWorksOn) {
    ASSERT_EQ(library->sio_open(12), 0);
    library->setPortMap(PortMap({{3, QStringLiteral("COM3")}}));
    const std::uint8_t frame[] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    EXPECT_EQ(library->sio_write(12, frame, sizeof frame), static_cast<int>(sizeof frame));
    EXPECT_EQ(library->sio_close(12), 0);
    EXPECT_EQ(library->sio_open(12), ListedPortsLibrary::kNotListed);
    EXPECT_EQ(library->sio_open(3), 0) << "an adapter plugged in since";
    EXPECT_EQ(library->portMap().device(3), QStringLiteral("COM3"));
}

} // namespace
