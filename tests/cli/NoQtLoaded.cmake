# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later

# tmctl must load no Qt library: Qt Core's load alone costs a run more than a
# whole read on the line. Reads the binary's dynamic section, the libraries the
# loader will open, so a link that pulls Qt in through a shared object fails here.
# Run as: cmake -DPROGRAM=<tmctl> -DREADELF=<readelf> -P NoQtLoaded.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM}
                OUTPUT_VARIABLE section
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${section}")
if(NOT needed)
    message(FATAL_ERROR "${PROGRAM} lists no library it needs: not a dynamic program?")
endif()
foreach(line IN LISTS needed)
    if(line MATCHES "libQt")
        message(FATAL_ERROR "${PROGRAM} loads Qt: ${line}")
    endif()
endforeach()
message(STATUS "${PROGRAM} needs: ${needed}")
