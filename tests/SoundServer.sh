# Sourced by the sound-card tests: a scratch directory, and a private
# PulseAudio server with one null sink "tape" that parec can record.  The
# server, the recorder and the player (in $player, under `timeout`) are
# stopped by their process ids when the test ends.

work=$(mktemp -d)
server=""
recorder=""
player=""

stopStarted() {
    for pid in $player $recorder $server; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stopStarted EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log "$work"/*.out "$work"/*.err; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
    done
    exit 1
}

# The clients find the server through these alone, never a desktop's own.
isolateSoundClients() {
    mkdir -p "$work/home" "$work/run"
    chmod 700 "$work/run"
    HOME=$work/home
    XDG_RUNTIME_DIR=$work/run
    PULSE_SERVER=unix:$work/run/pulse/native
    export HOME XDG_RUNTIME_DIR PULSE_SERVER
    unset DISPLAY XAUTHORITY
}

startSoundServer() {
    isolateSoundClients
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
        --load="module-null-sink sink_name=tape rate=44100" \
        --load="module-native-protocol-unix auth-anonymous=1" > "$work/pulseaudio.log" 2>&1 &
    server=$!
    tries=0
    until pactl info > /dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "the sound server did not start"
        kill -0 "$server" 2>/dev/null || fail "the sound server exited"
        sleep 0.1
    done
}

# An idle null sink delivers nothing for its first seconds, so recording only
# counts once sound arrives.
startRecording() {
    parec -d tape.monitor --format=u8 --channels=1 --rate=44100 --raw > "$1" 2> "$work/parec.log" &
    recorder=$!
    tries=0
    until [ -s "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "the recorder received nothing"
        sleep 0.1
    done
}

stopRecording() {
    kill "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
    recorder=""
}

# Keys for tonecast come through the pipe $work/keys, kept open on descriptor
# 3 (read-write, so that opening does not wait for the reader).
openKeys() {
    rm -f "$work/keys"
    mkfifo "$work/keys"
    exec 3<> "$work/keys"
}

# Waits until the tonecast whose standard output goes to $1 has prompted.
waitForPrompt() {
    tries=0
    until grep -q "^RECORD" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "tonecast did not prompt"
        sleep 0.1
    done
}

# A plain UEF tape, version 0.09: framed data with a carrier between, then a
# closing carrier of $2 bit periods (default: to near the end of the last
# buffer, so that a cut-off end shows).
writeTestTape() {
    closing=${2:-1545}
    {
        printf 'UEF File!\000\011\000'
        printf '\000\001\002\000\000\000\125\252'
        printf '\020\001\002\000\000\000\130\002'
        printf '\000\001\120\000\000\000'
        value=0
        while [ "$value" -lt 240 ]; do
            printf "\\$(printf %03o "$value")"
            value=$((value + 3))
        done
        printf '\020\001\002\000\000\000'
        printf "\\$(printf %03o $((closing % 256)))\\$(printf %03o $((closing / 256)))"
    } > "$1"
}
