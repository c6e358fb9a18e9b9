# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (GCC, posix
# threads, so that std::thread and std::mutex work).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_TRIPLET}-windres)
# GCC 12 warns of overlapping copies inside std::string's operator+ that cannot
# happen (its bug 105329); the warning would bury real ones.
set(CMAKE_CXX_FLAGS_INIT -Wno-restrict)

# TM_WINDOWS_PREFIXES: the folders of libraries built for Windows (libmodbus,
# qtbase, the header-only libraries), given by windows.sh.
set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_TRIPLET} ${TM_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Their headers as the system's own, as /usr/include is on Debian: libmodbus's
# are included as <modbus/modbus.h>.
foreach(prefix IN LISTS TM_WINDOWS_PREFIXES)
    list(APPEND CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${prefix}/include)
    list(APPEND CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${prefix}/include)
endforeach()
