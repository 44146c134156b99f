#!/bin/sh
# Drives tonecast in a real terminal (tmux): keys without Enter and without
# echo, ESC and escape sequences, and the terminal restored on every way out.
# Usage: terminal_test.sh TONECAST MAKE_DEMO_TAPE
set -u
tonecast=$1
make_tape=$2
command -v tmux > /dev/null || { echo "tmux is not installed"; exit 1; }

dir=$(mktemp -d)
runs=0
socket="tonecast-test-$$-$runs"
cleanup() {
    tmux -L "$socket" kill-server 2> /dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
"$make_tape" "$dir/tape.uef" || exit 1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

screen() {
    tmux -L "$socket" capture-pane -p -t test 2> /dev/null
}

# Waits up to 10 s for the screen to show the text.
wait_for() {
    i=0
    while ! screen | grep -q -- "$1"; do
        i=$((i + 1))
        [ $i -lt 100 ] || { fail "timed out waiting for '$1'"; screen; return 1; }
        sleep 0.1
    done
}

# Runs the command in a fresh terminal; afterwards the terminal's settings
# are written to $dir/stty.
start() {
    tmux -L "$socket" kill-server 2> /dev/null
    runs=$((runs + 1))
    socket="tonecast-test-$$-$runs"
    tmux -L "$socket" new-session -d -s test -x 120 -y 20 \
        "cd '$dir' && $1; echo \"exit=\$?\"; stty -a > '$dir/stty'; echo finished; sleep 60"
}

expect_restored() {
    wait_for finished || return
    grep -q -- '-icanon' "$dir/stty" && fail "$1: terminal left without line editing"
    grep -q -- '-echo ' "$dir/stty" && fail "$1: terminal left without echo"
}

# One key, no Enter: it starts playback and is not echoed.
start "'$tonecast' tape.uef file"
wait_for "RECORD then any key" && tmux -L "$socket" send-keys -t test q
wait_for "exit=0"
screen | grep -q "^Done$" || fail "a single key does not play the tape"
screen | grep -q "^q" && fail "the starting key was echoed"
expect_restored "after Done"

# ESC as the starting key.
start "'$tonecast' tape.uef file"
wait_for "RECORD then any key" && tmux -L "$socket" send-keys -t test Escape
wait_for "exit=0"
screen | grep -q "^Aborted$" || fail "ESC does not abort"
expect_restored "after Aborted"

# An arrow key sends an escape sequence, which is not ESC.
start "'$tonecast' tape.uef file"
wait_for "RECORD then any key" && tmux -L "$socket" send-keys -t test Up
wait_for "exit=0"
screen | grep -q "^Done$" || fail "an arrow key was taken for ESC"
expect_restored "after an arrow key"

# Error exits leave the terminal as it was.
start "'$tonecast' missing.uef file"
wait_for "exit=2"
expect_restored "after an error exit"

# Signals during playback: a reader that never reads holds the program in a
# write, with the terminal in key-at-a-time mode.
for signal in TERM INT HUP; do
    rm -f "$dir/sound.raw"
    mkfifo "$dir/sound.raw"
    (sleep 30 < "$dir/sound.raw") &
    reader=$!
    start "'$tonecast' tape.uef file"
    wait_for "RECORD then any key" && tmux -L "$socket" send-keys -t test q
    sleep 0.3
    # The program is the one child of the pane's shell; other tests run
    # programs of the same name at the same time.
    pane=$(tmux -L "$socket" display-message -p -t test '#{pane_pid}')
    program=$(pgrep -P "$pane")
    { [ -n "$program" ] && kill -"$signal" "$program"; } || fail "SIG$signal: no program to signal"
    expect_restored "after SIG$signal"
    kill "$reader" 2> /dev/null
    wait "$reader" 2> /dev/null
done

# The keys while the tape plays, with the status line: a reader that takes a
# buffer every half second paces the program as a sound card would.
rm -f "$dir/sound.raw"
mkfifo "$dir/sound.raw"
(while dd bs=22050 count=1 2> /dev/null | grep -q .; do sleep 0.5; done < "$dir/sound.raw") &
reader=$!
start "'$tonecast' tape.uef file"
wait_for "RECORD then any key" && tmux -L "$socket" send-keys -t test q
wait_for "Space pause  ESC quit"
[ "$(screen | grep -c 'Space pause')" -eq 1 ] || fail "the keys are not shown once"
wait_for "README block"
tmux -L "$socket" send-keys -t test Space
wait_for "paused"
tmux -L "$socket" send-keys -t test Space
i=0
while screen | grep -q "paused"; do
    i=$((i + 1))
    [ $i -lt 50 ] || { fail "Space again does not play on"; break; }
    sleep 0.1
done
tmux -L "$socket" send-keys -t test Home
wait_for "0:0[0-2] / "
tmux -L "$socket" send-keys -t test Escape
wait_for "exit=0"
screen | grep -q "^Aborted$" || fail "ESC does not stop a tape played with keys"
expect_restored "after keys during playback"
kill "$reader" 2> /dev/null
wait "$reader" 2> /dev/null

[ $failures -eq 0 ] && echo "all terminal checks passed"
exit $failures
