#!/bin/sh
# Leaving and stalling real-time playback, through the sound card into a
# private PulseAudio null sink under Xvfb, with a tape of about five seconds.
# usage: sound-card-control.sh TONECAST
set -eu
tonecast=$1
. "$(dirname "$0")/SoundServer.sh"

writeTestTape "$work/tape.uef" 6000
startSoundServer

# Starts tonecast on the tape with standard input from $1, leaving its
# process id in $work/pid once it runs; the caller waits for $player.
startPlayer() {
    rm -f "$work/pid"
    timeout 60 xvfb-run -a sh -c 'echo $$ > "$0"; exec "$1" "$2"' "$work/pid" "$tonecast" "$work/tape.uef" \
        < "$1" > "$work/tonecast.out" 2> "$work/tonecast.err" &
    player=$!
    waitForPrompt "$work/tonecast.out"
}

# ESC a second into playback: "Aborted" long before the tape's end, while the
# keyboard stays open.
openKeys
startPlayer "$work/keys"
printf ' ' >&3
sleep 1
printf '\033' >&3
status=0
wait "$player" || status=$?
exec 3>&-
[ "$status" -eq 0 ] || fail "after ESC tonecast ended with $status"
[ "$(tail -n 1 "$work/tonecast.out")" = "Aborted" ] || fail "after ESC tonecast did not say Aborted"
if grep -q WARNING "$work/tonecast.err"; then
    fail "ESC reported falling behind"
fi

# A pause of two seconds: the stream goes on with silence, so nothing falls
# behind, and the tape then plays to its end.
openKeys
startPlayer "$work/keys"
printf 'x' >&3
sleep 1
printf ' ' >&3
sleep 2
printf ' ' >&3
status=0
wait "$player" || status=$?
exec 3>&-
[ "$status" -eq 0 ] || fail "after a pause tonecast ended with $status"
[ "$(tail -n 1 "$work/tonecast.out")" = "Done" ] || fail "after a pause tonecast did not play to the end"
if grep -q WARNING "$work/tonecast.err"; then
    fail "a pause was reported as falling behind"
fi

# The whole program, the library's mixing thread included, stopped for longer
# than the stream's loop of two buffers: the sound card cannot have played
# the tape as it is, and the user must be told, on standard error only.
startPlayer /dev/null
sleep 1
kill -STOP "$(cat "$work/pid")"
sleep 1.5
kill -CONT "$(cat "$work/pid")"
status=0
wait "$player" || status=$?
[ "$status" -eq 0 ] || fail "after a stall tonecast ended with $status"
[ "$(tail -n 1 "$work/tonecast.out")" = "Done" ] || fail "after a stall tonecast did not say Done"
grep -qx "WARNING : playback fell behind [1-9][0-9]* times; the tape may not load" "$work/tonecast.err" \
    || fail "a stall was not reported"
echo "ESC left playback; a pause played on; a stall was reported"
