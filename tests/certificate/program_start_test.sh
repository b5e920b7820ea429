#!/bin/sh
# Starts the real program on the offscreen platform, lets it run for a few seconds and checks that
# it is still running then, and that the "Word.Application" plugin and the office's UNO libraries
# were not loaded (the dynamic loader's own trace tells): the plugin is loaded when the certificate
# tab is shown, not at start. Nor is libcups, which comes when a sticker is first printed.
#   program_start_test.sh <executable> with-plugin     run where it was built, beside the plugin
#   program_start_test.sh <executable> without-plugin  run from a copy of its folder without it
set -eu
program=$1
mode=$2
plugin=libkalibr-word-server.so
seconds=8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$mode" = without-plugin ]; then
    # The executable is copied (its folder is where it looks); what lies beside it is linked.
    for file in "$(dirname "$program")"/*; do
        [ "$(basename "$file")" = "$plugin" ] || ln -s "$file" "$work/"
    done
    rm "$work/$(basename "$program")"
    cp "$program" "$work/"
    program=$work/$(basename "$program")
fi

status=0
QT_QPA_PLATFORM=offscreen LD_DEBUG=files LD_DEBUG_OUTPUT="$work/trace" \
    timeout "$seconds" "$program" >"$work/output" 2>&1 || status=$?
cat "$work/output"
if [ "$status" -ne 124 ]; then
    echo "the program ended by itself (status $status) instead of running"
    exit 1
fi
loaded() { cat "$work"/trace.* | grep -q "calling init: .*/$1"; }
case $mode in
with-plugin | without-plugin)
    if loaded "$plugin" || loaded libuno_; then
        echo "a Word server or a UNO library was loaded at start"
        exit 1
    fi
    if loaded libcups.so; then
        echo "libcups was loaded at start"
        exit 1
    fi
    ;;
*)
    echo "unknown mode: $mode"
    exit 2
    ;;
esac
echo "ok: the program runs $mode"
