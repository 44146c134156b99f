#!/bin/sh
# Plays a tape into sound.raw and has minimodem, an FSK decoder that owes
# nothing to tonecast, turn the audio back into bytes at 1200 and at 300
# baud; every filing-system block of the tape must come back with valid
# CRCs.  minimodem expects bits at 1200 a second, so parts of a tape played
# at a base frequency well off 1200 are also decoded from a copy that sox
# has slowed or sped to bring that frequency to 1200: a change of speed
# moves every edge in proportion and cannot mend a wrong bit.  With turbo
# every bit is 1/1.05 as long: the decoder listens at 1260 and 315 baud, to
# tones 1.05 times as high.
#
# Usage: roundtrip.sh TONECAST CHECK_DECODED_BLOCKS TAPE.uef [--turbo]
# (TAPE.uef may also be a zip archive of one)
set -u
tonecast=$1
check=$2
tape=$3
turbo=${4:-}
if [ "$turbo" = "--turbo" ]; then
    fast=1260 slow=315 mark=2520 space=1260
else
    fast=1200 slow=300 mark=2400 space=1200
fi
for tool in sox minimodem; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed (scripts/install-deps --test)"; exit 1; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# shellcheck disable=SC2086 # no option, or --turbo
"$tonecast" $turbo "$tape" file < /dev/null > played.txt 2>&1
status=$?
if [ "$status" -ne 0 ] || ! grep -q "Done" played.txt; then
    echo "FAIL: tonecast did not play $tape to the end (exit $status):"
    tr '\r' '\n' < played.txt | tail -5
    exit 1
fi

rates=$("$check" --rates "$tape") || exit 1
decoded=""
for rate in $rates; do
    if [ "$rate" = "1200.0" ]; then
        sox -t raw -r 44100 -e unsigned -b 8 -c 1 sound.raw sound.wav || exit 1
        suffix=""
    else
        speed=$(awk -v rate="$rate" 'BEGIN { printf "%.6f", 1200 / rate }')
        echo "also decoding at base frequency $rate: sox speed $speed"
        sox -t raw -r 44100 -e unsigned -b 8 -c 1 sound.raw -r 44100 sound.wav speed "$speed" || exit 1
        suffix="-at-$rate"
    fi
    for baud in $fast $slow; do
        minimodem --rx --quiet -M $mark -S $space -f sound.wav $baud > "decoded$baud$suffix" || exit 1
        encoding=$([ $baud = $fast ] && echo 1200 || echo 300)
        decoded="$decoded --baud=$encoding decoded$baud$suffix"
    done
done
# shellcheck disable=SC2086 # one word a decoded file or its encoding
"$check" "$tape" $decoded
