// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/PortList.h"

void PortList::showPopup() {
    emit opening();
    QComboBox::showPopup();
}
