// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/DeviceNames.h"
#include "link/Fault.h"
#include "link/FrameTap.h"
#include "link/Line.h"
#include "link/ModbusLink.h"
#include "link/Module.h"
#include "link/PortChoice.h"
#include "link/Reply.h"
#include "link/ReplyTimeout.h"
#include "link/WatchSchedule.h"

// The link's vocabulary, which every command of tmctl speaks.
namespace cli {

using links::baudOfIndex;
using links::choosePort;
using links::comName;
using links::comNumber;
using links::defaultReplyTimeout;
using links::describe;
using links::Fault;
using links::FrameTap;
using links::framing;
using links::indexOfBaud;
using links::indexOfParity;
using links::indexOfStopBits;
using links::kChannels;
using links::kFirstStation;
using links::kLastStation;
using links::kNetworkMargin;
using links::kSerialByIdFolder;
using links::lastingNames;
using links::Line;
using links::LinkError;
using links::ModbusLink;
using links::Module;
using links::ModuleLine;
using links::NoReply;
using links::offsetMaxTenths;
using links::offsetMinTenths;
using links::Offsets;
using links::Parity;
using links::parityFromName;
using links::parityName;
using links::parityOfIndex;
using links::pcCanRun;
using links::pcRates;
using links::pcStopBits;
using links::PortInfo;
using links::ratesWithoutPcLine;
using links::realDevice;
using links::Reply;
using links::stopBitsOfIndex;
using links::Temperatures;
using links::WatchSchedule;
using links::Written;

} // namespace cli
