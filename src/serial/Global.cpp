// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/Global.h"

#include "platform/SerialCodes.h"

#include <QString>

#include <array>

namespace Global {
namespace {

struct BaudRow {
    QString rate; // decimal text, as the library documents its rates
    std::int16_t code = 0;
};

std::array<BaudRow, serialcodes::kBaudRates.size()> baudTable;
bool tablesDone = false;
int fills = 0;

} // namespace

void InitParamTables() {
    if (tablesDone) {
        return;
    }
    for (std::size_t i = 0; i < baudTable.size(); ++i) {
        baudTable[i] = {QString::number(serialcodes::kBaudRates[i]), static_cast<std::int16_t>(i)};
    }
    ++fills;
    tablesDone = true;
}

std::int32_t BaudToCode(std::int32_t rate) {
    InitParamTables();
    for (const BaudRow& row : baudTable) {
        if (row.rate.toInt() == rate) {
            return row.code;
        }
    }
    return -1;
}

int ParamTableFills() {
    return fills;
}

} // namespace Global
