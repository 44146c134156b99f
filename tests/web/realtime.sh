#!/bin/sh
# The page plays a tape in real time through headless Chromium into a
# private PulseAudio server (a null sink at 44,100 Hz), and parec records
# the sink's monitor: the recording must hold file mode's samples, each
# within one level, and minimodem must decode every block of the tape from
# it.  realtime.py checks the timing and what the page shows meanwhile.
# Through a media element (PATH `element`), as the page plays on an iPhone,
# the recording is of Chromium's player of a stream, which resamples: the
# tape's first five seconds must hold file mode's samples within two levels,
# and what minimodem decodes from it all is told.
# usage: realtime.sh SITE TONECAST CHECK_DECODED_BLOCKS TAPE [context|element]
set -eu
site=$1
tonecast=$2
check=$3
tape=$4
path=${5:-context}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$site/index.html" ]; then
    echo "SKIP: no site built in $site (scripts/web --build)"
    exit 77
fi
. "$here/../SoundServer.sh"

mkdir "$work/file"
(cd "$work/file" && "$tonecast" "$tape" file < /dev/null > /dev/null) || fail "file mode failed"
startSoundServer
startRecording "$work/recording.raw"
/usr/bin/python3 "$here/realtime.py" "$site" "$tape" "$path" > "$work/realtime.out" 2>&1 \
    || fail "the page's real-time run: $(tail -n 5 "$work/realtime.out")"
cat "$work/realtime.out"
sleep 0.5
stopRecording

if [ "$path" = element ]; then
    /usr/bin/python3 "$here/compare_recording.py" "$work/file/sound.raw" "$work/recording.raw" --first 5 --within 2 \
        || fail "the recording's start is not file mode's samples"
else
    /usr/bin/python3 "$here/compare_recording.py" "$work/file/sound.raw" "$work/recording.raw" \
        || fail "the recording is not file mode's samples"
fi
sox -t raw -r 44100 -e unsigned -b 8 -c 1 "$work/recording.raw" "$work/recording.wav"
minimodem --rx --quiet -M 2400 -S 1200 -f "$work/recording.wav" 1200 > "$work/decoded1200" 2> /dev/null || true
if [ "$path" = element ]; then
    "$check" "$tape" --baud=1200 "$work/decoded1200" | tail -n 1 || true
else
    "$check" "$tape" --baud=1200 "$work/decoded1200" || fail "minimodem did not decode every block from the recording"
fi
