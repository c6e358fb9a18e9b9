# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later

# tmctl's hand-written manual page renders without a warning (groff -ww, what
# `man --warnings` runs) and its NAME line is one that whatis/apropos can index.
# Run as: cmake -DPAGE=<tmctl.1> -DGROFF=<groff> -DLEXGROG=<lexgrog> -P ManPageClean.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
                ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${warnings}")
endif()
execute_process(COMMAND ${LEXGROG} ${PAGE}
                OUTPUT_VARIABLE whatis
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"tmctl - ")
    message(FATAL_ERROR "lexgrog on ${PAGE} (status ${status}): ${whatis}")
endif()
message(STATUS "${whatis}")
