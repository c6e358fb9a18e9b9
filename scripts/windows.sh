#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows with mingw-w64, and running the result under
# Wine. Sourced by windows.sh and test.sh, after scripts/deps.sh.
#
# libmodbus and qtbase come from Debian's own source packages, fetched through an
# apt configuration of this script's own (the machine's sources stay as they are)
# and built once per machine into a cache outside every build tree, one folder per
# source version and compiler, so a new checkout reuses them.

# What tmctl.exe's build and its tests under Wine need; the installer and the zip
# need the rest.
TM_WINDOWS_TEST_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 autoconf automake libtool dpkg-dev)
# The console's folder takes WenQuanYi Micro Hei (5 MB, Apache 2.0 or GPL 3 with the
# font exception) for its Chinese texts where Windows has no 宋体, and Qt's Chinese
# catalogue from qt6-translations-l10n (in TM_PACKAGES).
TM_WINDOWS_PACKAGES=("${TM_WINDOWS_TEST_PACKAGES[@]}" nsis zip fonts-wqy-microhei)
TM_WINDOWS_HOST=x86_64-w64-mingw32

tm_windows_cache() {
    local dir=/var/cache/tmconsole-windows
    if ! mkdir -p "$dir" 2>/dev/null || [ ! -w "$dir" ]; then
        dir=${XDG_CACHE_HOME:-$HOME/.cache}/tmconsole-windows
        mkdir -p "$dir"
    fi
    echo "$dir"
}

# The compiler's version is part of every cache key: objects from another GCC
# may not link with this one.
tm_windows_compiler() {
    "$TM_WINDOWS_HOST-g++-posix" -dumpfullversion
}

# apt-get with a source list of its own, holding only Debian's deb-src entries.
tm_windows_apt() {
    local apt
    apt=$(tm_windows_cache)/apt
    if [ ! -f "$apt/sources.list" ]; then
        mkdir -p "$apt/lists/partial" "$apt/cache" "$apt/parts"
        local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        cat >"$apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
    fi
    apt-get -q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" "$@"
}

# The newest version of a source package that the private list knows.
tm_windows_source_version() {
    local apt
    apt=$(tm_windows_cache)/apt
    if [ -z "$(ls -A "$apt/lists" 2>/dev/null | grep Sources)" ]; then
        tm_windows_apt update >/dev/null
    fi
    apt-cache -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" showsrc "$1" |
        sed -n 's/^Version: //p' | sort -V | tail -1
}

# tm_windows_source PACKAGE VERSION DIR: DIR holds the unpacked source tree.
tm_windows_source() {
    local package=$1 version=$2 dir=$3
    [ -d "$dir" ] && return 0
    local work
    work=$(mktemp -d "$(dirname "$dir")/.source.XXXXXX")
    (cd "$work" && tm_windows_apt source "$package=$version" >/dev/null) || {
        rm -rf "$work"
        return 1
    }
    mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
    rm -rf "$work"
}

tm_windows_install_missing() {
    tm_install_missing "${TM_WINDOWS_PACKAGES[@]}"
}

# Prints the prefix of libmodbus built for Windows (static, with its headers and
# pkg-config file); builds it the first time.
tm_windows_libmodbus() {
    local cache version prefix
    cache=$(tm_windows_cache)
    version=$(tm_windows_source_version libmodbus)
    prefix=$cache/libmodbus-$version-gcc$(tm_windows_compiler)
    if [ ! -f "$prefix/lib/libmodbus.a" ]; then
        local src=$cache/src/libmodbus-$version build
        mkdir -p "$cache/src"
        tm_windows_source libmodbus "$version" "$src" >&2
        build=$(mktemp -d "$cache/.libmodbus-build.XXXXXX")
        local start=$SECONDS
        (
            set -e
            cd "$src"
            [ -x configure ] || ./autogen.sh
            cd "$build"
            "$src/configure" --host="$TM_WINDOWS_HOST" --prefix="$prefix" \
                --enable-static --disable-shared --disable-tests \
                CC="$TM_WINDOWS_HOST-gcc-posix"
            make -j2
            make install DESTDIR="$build/staging"
        ) >"$cache/libmodbus-build.log" 2>&1 || {
            echo "libmodbus for Windows did not build; see $cache/libmodbus-build.log" >&2
            rm -rf "$build"
            return 1
        }
        rm -rf "$prefix"
        mv "$build/staging$prefix" "$prefix"
        rm -rf "$build"
        echo "libmodbus-cross-build: $((SECONDS - start)) s" >&2
    fi
    echo "$prefix"
}

# qtbase for Windows: Core, Gui, Widgets and Network as DLLs, with Debian's own
# Qt 6 of the same version as host tools (moc, rcc, uic). About 1,100 steps, an
# hour or more on two cores, so it runs niced in the background and once per
# machine.
tm_windows_qtbase_key() {
    echo "qtbase-$(tm_windows_source_version qt6-base)-gcc$(tm_windows_compiler)"
}

tm_windows_qtbase_prefix() {
    echo "$(tm_windows_cache)/$(tm_windows_qtbase_key)"
}

# Starts the build unless it is done or under way; returns at once.
tm_windows_qtbase_start() {
    local cache key version prefix build
    cache=$(tm_windows_cache)
    key=$(tm_windows_qtbase_key)
    prefix=$cache/$key
    build=$cache/$key.build
    [ -f "$prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && return 0
    if [ -f "$build/pid" ] && kill -0 "$(cat "$build/pid")" 2>/dev/null; then
        return 0
    fi
    version=$(tm_windows_source_version qt6-base)
    local src=$cache/src/qt6-base-$version
    mkdir -p "$cache/src" "$build"
    tm_windows_source qt6-base "$version" "$src"
    echo "Configuring $key (log: $build/configure.log)"
    cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF \
        -DFEATURE_tabletevent=OFF \
        -DINPUT_opengl=no -DFEATURE_dynamicgl=OFF \
        -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
        -DFEATURE_icu=OFF -DFEATURE_openssl=OFF \
        >"$build/configure.log" 2>&1 || {
        echo "qtbase for Windows did not configure; see $build/configure.log" >&2
        return 1
    }
    echo "Building $key in the background (log: $build/build.log)"
    (
        date +%s >"$build/started"
        nice -n 19 cmake --build "$build" -j2 >"$build/build.log" 2>&1 &&
            cmake --install "$build" >>"$build/build.log" 2>&1 &&
            echo "$(($(date +%s) - $(cat "$build/started")))" >"$build/seconds"
    ) </dev/null &
    echo $! >"$build/pid"
    disown
}

# Where the background build stands, one line.
tm_windows_qtbase_progress() {
    local build
    build=$(tm_windows_qtbase_prefix).build
    if [ -f "$(tm_windows_qtbase_prefix)/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
        echo "qtbase for Windows: ready in $(tm_windows_qtbase_prefix)" \
            "${build:+(built in $(cat "$build/seconds" 2>/dev/null || echo ?) s)}"
    elif [ -f "$build/build.log" ]; then
        echo "qtbase for Windows: $(grep -o '^\[[0-9]*/[0-9]*\]' "$build/build.log" | tail -1)" \
            "after $(($(date +%s) - $(cat "$build/started"))) s"
    else
        echo "qtbase for Windows: not started"
    fi
}

tm_windows_qtbase_ready() {
    [ -f "$(tm_windows_qtbase_prefix)/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]
}

# Waits for the background build; fails if it failed.
tm_windows_qtbase_wait() {
    local prefix build
    prefix=$(tm_windows_qtbase_prefix)
    build=$prefix.build
    while [ -f "$build/pid" ] && kill -0 "$(cat "$build/pid")" 2>/dev/null; do
        tm_windows_qtbase_progress
        sleep 60
    done
    [ -f "$prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] || {
        echo "qtbase for Windows did not build; see $build/build.log" >&2
        return 1
    }
}

# Debian's header-only libraries (CLI11, nlohmann-json) for the cross-compiler: a
# folder that holds their headers and CMake files alone, since /usr/include as a
# whole would put glibc's headers before mingw's.
tm_windows_headers() {
    local dir
    dir=$(tm_windows_cache)/header-only
    mkdir -p "$dir/include" "$dir/share/cmake"
    local each
    # Links only: what a later version of this list adds appears in an old cache too.
    for each in include/CLI include/nlohmann include/toml.hpp include/toml share/cmake/CLI11 \
        share/cmake/nlohmann_json; do
        local from=/usr/$each
        [ -e "$dir/$each" ] || ln -s "$from" "$dir/$each"
    done
    echo "$dir"
}

# tm_windows_configure DIR PREFIX... [-- CMAKE-OPTION...]: a cross build tree of
# this project that finds its libraries in the given prefixes.
tm_windows_configure() {
    local dir=$1
    shift
    local prefixes=() options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        prefixes+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    options=("$@")
    local joined pkgconfig=()
    joined=$(IFS=';' && echo "${prefixes[*]}")
    local p
    for p in "${prefixes[@]}"; do
        [ -d "$p/lib/pkgconfig" ] && pkgconfig+=("$p/lib/pkgconfig")
    done
    PKG_CONFIG_LIBDIR=$(IFS=':' && echo "${pkgconfig[*]}") PKG_CONFIG_PATH= \
        cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DTM_WINDOWS_PREFIXES="$joined" \
        -DBUILD_TESTING=OFF -DTM_BENCH=OFF -DTM_PACKAGING=OFF "${options[@]}" >/dev/null
}

# Builds tmctl.exe (static: one file) and the Windows test programs into
# build-windows/tmctl; prints the folder.
tm_windows_build_tmctl() {
    local libmodbus headers gtest
    libmodbus=$(tm_windows_libmodbus)
    headers=$(tm_windows_headers)
    gtest=$(tm_windows_gtest)
    tm_windows_configure build-windows/tmctl "$libmodbus" "$headers" "$gtest" -- -DTM_QT=OFF \
        -DTM_WINDOWS_TESTS=ON
    cmake --build build-windows/tmctl -j2 --target tmctl win32serial_tests \
        tcpclient_windows_tests >&2
    echo "$PWD/build-windows/tmctl"
}

# tm_windows_pack STAGE VERSION: the NSIS installer and the portable zip of the
# staging folder's files, and the source archive of this tree, beside the
# folder; prints their paths.
tm_windows_pack() {
    local stage=$1 version=$2
    local out
    out=$(dirname "$stage")
    local files=$out/installer-files.nsh remove=$out/installer-remove.nsh
    : >"$files"
    : >"$remove"
    local path relative windows
    while IFS= read -r path; do
        relative=${path#"$stage"/}
        windows=${relative//\//\\}
        if [ "$relative" != "${relative%/*}" ]; then
            echo "SetOutPath \"\$INSTDIR\\${windows%\\*}\"" >>"$files"
        else
            echo "SetOutPath \"\$INSTDIR\"" >>"$files"
        fi
        echo "File \"/oname=\$INSTDIR\\$windows\" \"$path\"" >>"$files"
        echo "Delete \"\$INSTDIR\\$windows\"" >>"$remove"
    done < <(find "$stage" -type f | sort)
    # Folders last, deepest first; RMDir leaves one that holds anything else.
    while IFS= read -r path; do
        relative=${path#"$stage"/}
        echo "RMDir \"\$INSTDIR\\${relative//\//\\}\"" >>"$remove"
    done < <(find "$stage" -mindepth 1 -type d | sort -r)
    local setup=$out/tmconsole-$version-setup.exe
    makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" -DREMOVE="$remove" \
        -DOUTFILE="$setup" packaging/windows/tmconsole.nsi >&2
    local zip=$out/tmconsole-$version-windows-x64.zip
    rm -f "$zip"
    (cd "$(dirname "$stage")" && zip -q -r -9 "$zip" "$(basename "$stage")")
    # The source that THIRD-PARTY.txt promises beside the zip and the installer:
    # the tree as it is checked out, edits not yet committed included (git stash
    # create records them without touching the tree or the stash); from a tree
    # unpacked from such an archive, its files again.
    local source=$out/tmconsole-$version-source.tar.gz tree
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        tree=$(git stash create)
        git archive --format=tar.gz --prefix="tmconsole-$version/" -o "$source" "${tree:-HEAD}"
    else
        tar -czf "$source" --exclude='./build*' --transform "s|^\.|tmconsole-$version|" .
    fi
    echo "$setup"
    echo "$zip"
    echo "$source"
}

# GoogleTest for the programs' tests that run under Wine, from the source that
# Debian's libgtest-dev ships; prints its prefix.
tm_windows_gtest() {
    local cache prefix version
    cache=$(tm_windows_cache)
    version=$(dpkg-query -W -f='${Version}' libgtest-dev)
    prefix=$cache/googletest-$version-gcc$(tm_windows_compiler)
    if [ ! -f "$prefix/lib/libgtest.a" ]; then
        local build
        build=$(mktemp -d "$cache/.googletest-build.XXXXXX")
        {
            cmake -S /usr/src/googletest -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
                -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF &&
                cmake --build "$build" -j2 &&
                cmake --install "$build"
        } >"$cache/googletest-build.log" 2>&1 || {
            echo "GoogleTest for Windows did not build; see $cache/googletest-build.log" >&2
            rm -rf "$build" "$prefix"
            return 1
        }
        rm -rf "$build"
    fi
    echo "$prefix"
}

# The unpacked source of Debian's qcustomplot, the trend's plot: Debian builds it
# for Linux, the console's Windows build compiles it; prints the folder.
tm_windows_qcustomplot() {
    local cache version dir
    cache=$(tm_windows_cache)
    version=$(tm_windows_source_version qcustomplot)
    dir=$cache/src/qcustomplot-$version
    mkdir -p "$cache/src"
    tm_windows_source qcustomplot "$version" "$dir" >&2 || {
        echo "the source of qcustomplot $version could not be fetched" >&2
        return 1
    }
    echo "$dir"
}

# Builds tmconsole.exe on the cached qtbase (Debian's own Qt of the same version
# runs moc, rcc and uic) into build-windows/console, and the test program of its
# serial library that windows.sh --test runs; prints the folder.
tm_windows_build_console() {
    local libmodbus headers qtbase qcustomplot gtest
    libmodbus=$(tm_windows_libmodbus)
    headers=$(tm_windows_headers)
    qtbase=$(tm_windows_qtbase_prefix)
    qcustomplot=$(tm_windows_qcustomplot)
    gtest=$(tm_windows_gtest)
    tm_windows_configure build-windows/console "$libmodbus" "$headers" "$qtbase" "$gtest" -- \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DTM_QCUSTOMPLOT_SOURCE="$qcustomplot" -DTM_WINDOWS_TESTS=ON
    cmake --build build-windows/console -j2 --target tmconsole system_serial_tests >&2
    echo "$PWD/build-windows/console"
}

# tm_windows_stage_console BUILD STAGE: tmconsole.exe in the staging folder with
# what it loads: Qt's DLLs and the compiler's runtime (each DLL that a program
# or DLL of the folder imports and Qt or mingw-w64 has), the Windows platform
# plugin, qt.conf so that Qt finds its plugins and catalogues in the folder,
# Qt's Chinese catalogue and the CJK font with its licence.
tm_windows_stage_console() {
    local build=$1 stage=$2 qtbase
    qtbase=$(tm_windows_qtbase_prefix)
    # Qt's project setup puts a Windows build's programs at the top of the tree,
    # beside the DLLs they would load there.
    "$TM_WINDOWS_HOST-strip" -o "$stage/tmconsole.exe" "$build/tmconsole.exe"
    mkdir -p "$stage/plugins/platforms" "$stage/translations" "$stage/fonts"
    "$TM_WINDOWS_HOST-strip" -o "$stage/plugins/platforms/qwindows.dll" \
        "$qtbase/plugins/platforms/qwindows.dll"
    local sources=("$qtbase/bin")
    local each
    for each in libstdc++-6.dll libwinpthread-1.dll; do
        sources+=("$(dirname "$("$TM_WINDOWS_HOST-g++-posix" -print-file-name="$each")")")
    done
    local added=1 file dll dir
    while [ "$added" = 1 ]; do
        added=0
        while IFS= read -r file; do
            while IFS= read -r dll; do
                [ -e "$stage/$dll" ] && continue
                for dir in "${sources[@]}"; do
                    if [ -f "$dir/$dll" ]; then
                        "$TM_WINDOWS_HOST-strip" -o "$stage/$dll" "$dir/$dll"
                        added=1
                        break
                    fi
                done
            done < <("$TM_WINDOWS_HOST-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
        done < <(find "$stage" -name '*.exe' -o -name '*.dll')
    done
    printf '[Paths]\nPrefix = .\n' >"$stage/qt.conf"
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
    cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$stage/fonts/"
}

# tm_windows_stage STAGE VERSION TMCTL-BUILD [CONSOLE-BUILD]: the folder that the
# zip and the installer hold, made anew: tmctl.exe, the console with what it loads
# when its build is given, and the notices that all of it owes.
tm_windows_stage() {
    local stage=$1 version=$2 tmctl_build=$3 console_build=${4:-}
    rm -rf "$stage"
    mkdir -p "$stage"
    "$TM_WINDOWS_HOST-strip" -o "$stage/tmctl.exe" "$tmctl_build/src/cli/tmctl.exe"
    if [ -n "$console_build" ]; then
        tm_windows_stage_console "$console_build" "$stage"
    fi
    tm_windows_stage_notices "$stage" "$version"
}

# "VERSION (Debian's source package NAME)" of an installed package.
tm_windows_installed_source() {
    dpkg-query -W -f='${source:Version} (Debian'"'"'s source package ${source:Package})' "$1"
}

# Where Debian keeps every version of a source package for good.
tm_windows_snapshot_url() {
    local version=${2//+/%2B}
    echo "https://snapshot.debian.org/package/$1/${version//:/%3A}/"
}

# tm_windows_source_note NAME VERSION: how the source of a Debian source package
# is had, for THIRD-PARTY.txt.
tm_windows_source_note() {
    echo "  Source:   Debian's source package $1 $2:"
    echo "            apt-get source $1=$2 (on Debian 12), or"
    echo "            $(tm_windows_snapshot_url "$1" "$2")"
}

# The same for the source package that an installed package was built from.
tm_windows_installed_source_note() {
    local name version
    name=$(dpkg-query -W -f='${source:Package}' "$1")
    version=$(dpkg-query -W -f='${source:Version}' "$1")
    tm_windows_source_note "$name" "$version"
}

# tm_windows_stage_notices STAGE VERSION: licences/ with every licence that the
# folder's parts ask to go with them, copied from Debian's own files (the common
# licences and each package's copyright file), and THIRD-PARTY.txt, which names
# each part, its version, the files it is in, its licence and how its source is
# had. A part is listed when the folder holds it: the console's only with the
# console.
tm_windows_stage_notices() {
    local stage=$1 version=$2 cache
    cache=$(tm_windows_cache)
    local licences=$stage/licences
    mkdir -p "$licences"
    local console=0 qt=0 dlls=0 font=0
    [ -f "$stage/tmconsole.exe" ] && console=1
    [ -f "$stage/Qt6Core.dll" ] && qt=1
    [ -f "$stage/libstdc++-6.dll" ] && dlls=1
    [ -f "$stage/fonts/wqy-microhei.ttc" ] && font=1
    local modbus_version gcc_source mingw_source programs="tmctl.exe"
    modbus_version=$(tm_windows_source_version libmodbus)
    gcc_source=$(dpkg-query -W -f='Debian'"'"'s ${source:Package} ${source:Version}' \
        g++-mingw-w64-x86-64-posix)
    # 12.2.0-14+deb12u1+25.2+b1: GCC's Debian version, then gcc-mingw-w64's.
    local gcc_version
    gcc_version=$(dpkg-query -W -f='${Version} ${source:Version}' g++-mingw-w64-x86-64-posix |
        sed 's/^\(.*\)+\([^ ]*\)\(+b[0-9]*\)\? \2$/\1/')
    mingw_source=$(tm_windows_installed_source mingw-w64-x86-64-dev)
    [ "$console" = 1 ] && programs="tmctl.exe tmconsole.exe qt.conf"

    cp /usr/share/common-licenses/GPL-3 "$licences/GPL-3.txt"
    cp /usr/share/common-licenses/LGPL-2.1 "$licences/LGPL-2.1.txt"
    cp "$cache/src/libmodbus-$modbus_version/debian/copyright" "$licences/libmodbus-copyright.txt"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/gcc-copyright.txt"
    cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/mingw-w64-copyright.txt"
    cp /usr/share/doc/libcli11-dev/copyright "$licences/cli11-copyright.txt"
    cp /usr/share/doc/nlohmann-json3-dev/copyright "$licences/nlohmann-json-copyright.txt"
    cp /usr/share/doc/libtoml11-dev/copyright "$licences/toml11-copyright.txt"

    local runtime_files="tmctl.exe (linked in)" winpthread_files="tmctl.exe (linked in)"
    local modbus_files="tmctl.exe (linked in)"
    if [ "$console" = 1 ]; then
        modbus_files="tmctl.exe tmconsole.exe (linked in)"
        winpthread_files="tmctl.exe tmconsole.exe (linked in)"
    fi
    if [ "$dlls" = 1 ]; then
        runtime_files="tmctl.exe (linked in), libstdc++-6.dll"
        [ -f "$stage/libgcc_s_seh-1.dll" ] && runtime_files+=" libgcc_s_seh-1.dll"
        [ -f "$stage/libwinpthread-1.dll" ] && winpthread_files+=", libwinpthread-1.dll"
    fi

    {
        echo "tmconsole $version for Windows: its parts and their licences"
        echo
        echo "Each part that this folder holds, its version, the files it is in, its"
        echo "licence (the texts are in licences/, copied from Debian's own files) and"
        echo "how its source is had. Every version is Debian 12's, which the folder is"
        echo "built from with mingw-w64."
        echo
        echo "tmconsole $version: the programs"
        echo "  Files:    $programs"
        echo "  Licence:  GPL-3.0-or-later (licences/GPL-3.txt)"
        echo "  Source:   tmconsole-$version-source.tar.gz, published beside this folder's"
        echo "            zip and installer: the programs' source and the scripts that"
        echo "            build this folder from Debian's source packages (windows.sh,"
        echo "            scripts/windows.sh)."
        if [ "$console" = 1 ]; then
            local plot_version
            plot_version=$(tm_windows_source_version qcustomplot)
            cp "$cache/src/qcustomplot-$plot_version/debian/copyright" \
                "$licences/qcustomplot-copyright.txt"
            echo
            echo "QCustomPlot $plot_version: the trend's plot"
            echo "  Files:    tmconsole.exe (compiled in from the source)"
            echo "  Licence:  GPL-3.0-or-later (licences/GPL-3.txt,"
            echo "            licences/qcustomplot-copyright.txt)"
            tm_windows_source_note qcustomplot "$plot_version"
        fi
        if [ "$qt" = 1 ]; then
            local qt_version qt_files
            qt_version=$(tm_windows_source_version qt6-base)
            cp /usr/share/common-licenses/LGPL-3 "$licences/LGPL-3.txt"
            cp "$cache/src/qt6-base-$qt_version/debian/copyright" "$licences/qt6-base-copyright.txt"
            qt_files=$(cd "$stage" && find . -name 'Qt6*.dll' -o -name 'qwindows.dll' | sed 's|^\./||' |
                sort | tr '\n' ' ')
            echo
            echo "Qt $qt_version (qtbase): the console's windows and widgets"
            echo "  Files:    ${qt_files% }"
            echo "  Licence:  LGPL-3.0-only (licences/LGPL-3.txt, which adds to"
            echo "            licences/GPL-3.txt; licences/qt6-base-copyright.txt)."
            echo "            The DLLs hold Qt's own copies of zlib, PCRE2, FreeType,"
            echo "            HarfBuzz, libpng, libjpeg, double-conversion, md4c and"
            echo "            smaller parts, each under its licence in"
            echo "            licences/qt6-base-copyright.txt. Portions of this software"
            echo "            are copyright The FreeType Project (www.freetype.org). This"
            echo "            software is based in part on the work of the Independent"
            echo "            JPEG Group."
            echo "            tmconsole.exe loads Qt from these DLLs: a Qt built by"
            echo "            anyone from the same version's source, put in their place,"
            echo "            runs in their stead."
            tm_windows_source_note qt6-base "$qt_version"
            echo "            built as scripts/windows.sh configures it (in the"
            echo "            tmconsole source above)."
        fi
        if [ -f "$stage/translations/qtbase_zh_CN.qm" ]; then
            cp /usr/share/doc/qt6-translations-l10n/copyright \
                "$licences/qt6-translations-copyright.txt"
            echo
            echo "Qt's Chinese catalogue $(tm_windows_installed_source qt6-translations-l10n)"
            echo "  Files:    translations/qtbase_zh_CN.qm"
            echo "  Licence:  GPL-3.0-only with the Qt GPL Exception 1.0 (licences/GPL-3.txt,"
            echo "            licences/qt6-translations-copyright.txt)"
            tm_windows_installed_source_note qt6-translations-l10n
        fi
        echo
        echo "libmodbus $modbus_version: the serial line's Modbus RTU"
        echo "  Files:    $modbus_files"
        echo "  Licence:  LGPL-2.1-or-later (licences/LGPL-2.1.txt,"
        echo "            licences/libmodbus-copyright.txt)"
        tm_windows_source_note libmodbus "$modbus_version"
        echo "  Relinking: libmodbus is linked into the programs statically. The"
        echo "            tmconsole source above is the whole of the work that uses it,"
        echo "            with the scripts that link it: to link the programs with a"
        echo "            changed libmodbus, put its source in place of"
        echo "            /var/cache/tmconsole-windows/src/libmodbus-$modbus_version,"
        echo "            delete the built copy beside it"
        echo "            (libmodbus-$modbus_version-gcc$(tm_windows_compiler)) and run"
        echo "            ./windows.sh on Debian 12."
        echo
        echo "CLI11 $(tm_windows_installed_source libcli11-dev): tmctl's command line"
        echo "  Files:    tmctl.exe (compiled in: headers only)"
        echo "  Licence:  BSD-3-Clause (licences/cli11-copyright.txt)"
        tm_windows_installed_source_note libcli11-dev
        echo
        echo "JSON for Modern C++ $(tm_windows_installed_source nlohmann-json3-dev): tmctl's JSON"
        echo "  Files:    tmctl.exe (compiled in: headers only)"
        echo "  Licence:  MIT (licences/nlohmann-json-copyright.txt)"
        tm_windows_installed_source_note nlohmann-json3-dev
        echo
        echo "toml11 $(tm_windows_installed_source libtoml11-dev): the service's configuration"
        echo "  Files:    tmctl.exe (compiled in: headers only)"
        echo "  Licence:  MIT (licences/toml11-copyright.txt)"
        tm_windows_installed_source_note libtoml11-dev
        echo
        echo "GCC $gcc_version's runtime (libstdc++, libgcc), as $gcc_source builds it"
        echo "  Files:    $runtime_files"
        echo "  Licence:  GPL-3.0-or-later with the GCC Runtime Library Exception 3.1"
        echo "            (licences/GPL-3.txt; the exception's text in"
        echo "            licences/gcc-copyright.txt)"
        tm_windows_installed_source_note g++-mingw-w64-x86-64-posix
        echo "            with GCC's own source from Debian's source package gcc-12"
        echo "            $gcc_version, which it builds from:"
        echo "            $(tm_windows_snapshot_url gcc-12 "$gcc_version")"
        echo
        echo "mingw-w64's runtime (start-up code, winpthreads) $mingw_source"
        echo "  Files:    $winpthread_files"
        echo "  Licence:  ZPL-2.1, MIT and others, each file's as"
        echo "            licences/mingw-w64-copyright.txt says"
        tm_windows_installed_source_note mingw-w64-x86-64-dev
        if [ "$font" = 1 ]; then
            cp /usr/share/doc/fonts-wqy-microhei/copyright "$licences/wqy-microhei-copyright.txt"
            cp /usr/share/common-licenses/Apache-2.0 "$licences/Apache-2.0.txt"
            echo
            echo "WenQuanYi Micro Hei $(tm_windows_installed_source fonts-wqy-microhei): the Chinese texts' font"
            echo "  Files:    fonts/wqy-microhei.ttc"
            echo "  Licence:  Apache-2.0 (licences/Apache-2.0.txt), or GPL-3.0-or-later with"
            echo "            the font exception; copyright in"
            echo "            licences/wqy-microhei-copyright.txt"
            tm_windows_installed_source_note fonts-wqy-microhei
        fi
    } >"$stage/THIRD-PARTY.txt"
}
