#!/bin/sh
# Plays a short tape through the sound card (Allegro -> ALSA -> a PulseAudio
# null sink, under Xvfb), records the sink and checks that it heard exactly
# what file mode writes, with nothing missing at the start or end and nothing
# played twice.
# usage: sound-card-playback.sh TONECAST COMPARE-RECORDING
set -eu
tonecast=$1
compare=$2
. "$(dirname "$0")/SoundServer.sh"

writeTestTape "$work/tape.uef"
mkdir "$work/file"
(cd "$work/file" && "$tonecast" "$work/tape.uef" file < /dev/null > /dev/null) || fail "file mode failed"

startSoundServer
startRecording "$work/recording.raw"
status=0
timeout 60 xvfb-run -a "$tonecast" "$work/tape.uef" < /dev/null > "$work/tonecast.out" 2> "$work/tonecast.err" || status=$?
# Whatever the sink still delivers after the program ended belongs to the
# recording too.
sleep 0.5
stopRecording

[ "$status" -eq 0 ] || fail "tonecast ended with $status"
[ "$(tail -n 1 "$work/tonecast.out")" = "Done" ] || fail "tonecast did not say Done"
if grep -q WARNING "$work/tonecast.err"; then
    fail "tonecast fell behind: $(grep WARNING "$work/tonecast.err")"
fi
"$compare" "$work/file/sound.raw" "$work/recording.raw" || fail "the recording differs from file mode"
