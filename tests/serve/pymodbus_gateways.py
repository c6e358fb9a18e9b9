#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two gateways that are none of ours, on loopback: pymodbus serving Modbus TCP and
RTU over TCP (its RTU framer on a TCP server), both holding a module's registers
(temperatures 25.3, -1.5, 0.0 and 100.0 degrees from 0x0028). Prints "tcp PORT"
and "rtu+tcp PORT" once both listen, then serves until it is killed."""

import asyncio
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server.async_io import ModbusTcpServer

TEMPERATURES = 0x0028
REGISTERS = 0x0200  # past the offsets at 0x01F4


async def main():
    logging.disable(logging.CRITICAL)
    block = ModbusSequentialDataBlock(0, [0] * REGISTERS)
    block.setValues(TEMPERATURES, [253, 0xFFF1, 0, 1000])
    # zero_mode: register n is the protocol's address n, with no offset of one.
    context = ModbusServerContext(slaves=ModbusSlaveContext(hr=block, zero_mode=True),
                                  single=True)
    servers = {
        "tcp": ModbusTcpServer(context, framer=ModbusSocketFramer, address=("127.0.0.1", 0)),
        "rtu+tcp": ModbusTcpServer(context, framer=ModbusRtuFramer, address=("127.0.0.1", 0)),
    }
    tasks = [asyncio.create_task(server.serve_forever()) for server in servers.values()]
    for name, server in servers.items():
        await server.serving
        print(name, server.server.sockets[0].getsockname()[1], flush=True)
    await asyncio.gather(*tasks)


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
