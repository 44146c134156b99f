#!/bin/sh
# Plays a short tape through the sound card (Allegro -> ALSA -> a PulseAudio
# null sink, under Xvfb), records the sink and checks that it heard exactly
# what file mode writes, with nothing missing at the start or end and nothing
# played twice: once starting at the end of the input, and once with the key
# pressed while the stream already plays its own silence.
# usage: sound-card-playback.sh TONECAST COMPARE-RECORDING
set -eu
tonecast=$1
compare=$2
. "$(dirname "$0")/SoundServer.sh"

writeTestTape "$work/tape.uef"
mkdir "$work/file"
(cd "$work/file" && "$tonecast" "$work/tape.uef" file < /dev/null > /dev/null) || fail "file mode failed"

startSoundServer
openKeys

# $1: the case; $2: seconds between the prompt and the starting key, or
# "none" for input that is already at its end.
playAndCompare() {
    startRecording "$work/$1.raw"
    if [ "$2" = none ]; then
        input=/dev/null
    else
        input=$work/keys
    fi
    timeout 60 xvfb-run -a "$tonecast" "$work/tape.uef" < "$input" > "$work/$1.out" 2> "$work/$1.err" &
    player=$!
    if [ "$2" != none ]; then
        waitForPrompt "$work/$1.out"
        sleep "$2"
        printf ' ' >&3
    fi
    status=0
    wait "$player" || status=$?
    # Whatever the sink still delivers after the program ended belongs to the
    # recording too.
    sleep 0.5
    stopRecording

    [ "$status" -eq 0 ] || fail "$1: tonecast ended with $status"
    [ "$(tail -n 1 "$work/$1.out")" = "Done" ] || fail "$1: tonecast did not say Done"
    if grep -q WARNING "$work/$1.err"; then
        fail "$1: tonecast fell behind: $(grep WARNING "$work/$1.err")"
    fi
    printf '%s: ' "$1"
    "$compare" "$work/file/sound.raw" "$work/$1.raw" || fail "$1: the recording differs from file mode"
}

playAndCompare at-once none
playAndCompare key-after-a-while 1.3
