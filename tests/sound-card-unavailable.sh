#!/bin/sh
# Without a usable sound device the program must refuse cleanly: exit 3 with
# the message, never a crash.  Two ways: no X display and no console, where the
# library cannot initialise at all; and an X display but no sound server,
# where it finds only its silent driver.
# usage: sound-card-unavailable.sh TONECAST
set -eu
tonecast=$1
. "$(dirname "$0")/SoundServer.sh"

writeTestTape "$work/tape.uef"
isolateSoundClients

expectRefusal() {
    case=$1
    shift
    status=0
    timeout 60 "$@" "$tonecast" "$work/tape.uef" < /dev/null > "$work/$case.out" 2> "$work/$case.err" || status=$?
    [ "$status" -eq 3 ] || fail "$case: tonecast ended with $status, not 3"
    [ "$(cat "$work/$case.out")" = "ERROR : cannot open sound device" ] || fail "$case: wrong output"
}

expectRefusal no-display setsid
expectRefusal silent-driver xvfb-run -a
echo "refused cleanly without a display and without a sound server"
