#!/bin/sh
# Without a usable sound device the program must refuse cleanly: exit 3 with
# the message, never a crash, and say on standard error what failed.  Two
# ways: no X display and no console, where the library cannot initialise at
# all; and an X display but no sound server, where it finds only its silent
# driver.
# usage: sound-card-unavailable.sh TONECAST
set -eu
tonecast=$1
. "$(dirname "$0")/SoundServer.sh"

writeTestTape "$work/tape.uef"
isolateSoundClients

hint="; use file mode (a named pipe sound.raw read by aplay plays in real time, see tonecast(1))"

# The sound libraries write their own complaints to standard error too; the
# program's is the line that starts with its name.
expectRefusal() {
    case=$1
    reason=$2
    shift 2
    status=0
    timeout 60 "$@" "$tonecast" "$work/tape.uef" < /dev/null > "$work/$case.out" 2> "$work/$case.err" || status=$?
    [ "$status" -eq 3 ] || fail "$case: tonecast ended with $status, not 3"
    [ "$(cat "$work/$case.out")" = "ERROR : cannot open sound device" ] || fail "$case: wrong output"
    [ "$(grep '^tonecast: ' "$work/$case.err")" = "tonecast: sound card: $reason$hint" ] \
        || fail "$case: wrong reason on standard error"
}

expectRefusal no-display "the sound library found no X display or console to start on" setsid
expectRefusal silent-driver "the sound library found no sound device, only its silent driver" xvfb-run -a
echo "refused cleanly without a display and without a sound server"
