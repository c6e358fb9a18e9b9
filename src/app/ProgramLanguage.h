// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QTranslator;

// The program speaks Chinese whatever the system's locale: Qt's own texts
// (standard buttons, file choosers) are loaded in Chinese too, where Qt's
// translations are installed, so that its dialogs match the windows. Call
// once, after the application object is made. The translator installed, owned
// by the application, or none where no catalogue was found.
QTranslator* UseProgramLanguage();
