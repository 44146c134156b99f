#ifndef TONECAST_CONSOLE_PLATFORM_KEYBOARD_H
#define TONECAST_CONSOLE_PLATFORM_KEYBOARD_H

// Keys from an input descriptor (standard input in the program), one code per
// read.  On a terminal, keys are taken one at a time without echo and without
// waiting for Enter; the terminal is restored at exit and on SIGINT, SIGTERM
// and SIGHUP.  Any other input (a pipe, a file) gives its bytes as keys.
//
// A key that sends an escape sequence (arrows, function keys, Alt+key) reads
// as two codes: 0, then one code for the key (the PC scan code where there is
// one).  Only a lone ESC reads as escapeKey.

constexpr int escapeKey = 27;
// What readKey returns once no key can come any more.
constexpr int endOfInput = -1;

void keyboardStart(int inputDescriptor);
void keyboardRestore();

// Waits at most timeoutMs (0: just looks) for a key; at the end of the input
// it still waits out the timeout, so callers can pace themselves on it.
bool keyWaiting(int timeoutMs);

// The next key code, waiting for it if need be, or endOfInput.
int readKey();

#endif
