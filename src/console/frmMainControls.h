// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The main window's controls as X(type, name), one row each. The name is the
// member of frmMain and the control's Qt object name, so that one row declares
// the member, names the control and lets the tests find it.
// ComboPort is a PortList, which says when the user opens it.
#define FRMMAIN_CONTROLS(X)                                                                        \
    X(QLabel, Label5)                                                                              \
    X(QGroupBox, Frame1)                                                                           \
    X(QGroupBox, Frame15)                                                                          \
    X(QGroupBox, Frame3)                                                                           \
    X(QGroupBox, Frame2)                                                                           \
    X(QGroupBox, Frame5)                                                                           \
    X(QGroupBox, Frame7)                                                                           \
    X(QGroupBox, Frame24)                                                                          \
    X(QGroupBox, Frame11)                                                                          \
    X(QGroupBox, Frame23)                                                                          \
    X(QComboBox, ComboPort)                                                                        \
    X(QComboBox, Combt)                                                                            \
    X(QComboBox, StopBit)                                                                          \
    X(QComboBox, Parity)                                                                           \
    X(QPushButton, cmdClosePort)                                                                   \
    X(QPushButton, cmdOpenPort)                                                                    \
    X(QPushButton, Command1)                                                                       \
    X(QLineEdit, Slaveaddr)                                                                        \
    X(QPushButton, Command38)                                                                      \
    X(QLineEdit, CH1)                                                                              \
    X(QLineEdit, CH2)                                                                              \
    X(QLineEdit, CH3)                                                                              \
    X(QLineEdit, CH4)                                                                              \
    X(QPushButton, Command8)                                                                       \
    X(QPushButton, Command9)                                                                       \
    X(QPushButton, Command10)                                                                      \
    X(QPushButton, Command11)                                                                      \
    X(QPushButton, Command12)                                                                      \
    X(QLineEdit, just1)                                                                            \
    X(QLineEdit, just2)                                                                            \
    X(QLineEdit, just3)                                                                            \
    X(QLineEdit, just4)                                                                            \
    X(QPushButton, Command3)                                                                       \
    X(QPushButton, Command13)                                                                      \
    X(QPushButton, Command15)                                                                      \
    X(QPushButton, Command17)                                                                      \
    X(QPushButton, Command2)                                                                       \
    X(QPushButton, Command14)                                                                      \
    X(QPushButton, Command16)                                                                      \
    X(QPushButton, Command18)                                                                      \
    X(QPushButton, Command19)                                                                      \
    X(QPushButton, Command22)                                                                      \
    X(QPushButton, Command24)                                                                      \
    X(QLineEdit, fhGPRSaddr)                                                                       \
    X(QPushButton, Command21)                                                                      \
    X(QPushButton, Command20)                                                                      \
    X(QComboBox, bt)                                                                               \
    X(QPushButton, Command6)                                                                       \
    X(QPushButton, Command7)                                                                       \
    X(QComboBox, usart_stop)                                                                       \
    X(QPushButton, Command64)                                                                      \
    X(QPushButton, Command65)                                                                      \
    X(QComboBox, usart_PS)                                                                         \
    X(QPushButton, Command60)                                                                      \
    X(QPushButton, Command55)                                                                      \
    X(QLineEdit, random_ID)                                                                        \
    X(QPushButton, Command29)                                                                      \
    X(QPushButton, Command23)                                                                      \
    X(QPushButton, cmdTrend)                                                                       \
    X(QPushButton, cmdCalibrate)                                                                   \
    X(QPlainTextEdit, txtMonitor)
