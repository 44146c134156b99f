#include "console/platform/Keyboard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the rest of an escape sequence may take to follow its ESC.
const int sequenceTimeoutMs = 50;
const int noByte = -2;
const int noCode = -2;

int input = 0;
bool inputEnded = false;
int pendingCode = noCode;
int pushedBackByte = noByte;

bool terminalChanged = false;
termios savedTerminal;

void restoreAndReraise(int signalNumber)
{
    if (terminalChanged)
        tcsetattr(input, TCSANOW, &savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void sleepMs(int ms)
{
    timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool waitReadable(int timeoutMs)
{
    pollfd request = {input, POLLIN, 0};
    int result;
    while ((result = poll(&request, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return result != 0;
}

// A byte of input, noByte when none came within the timeout (-1: no limit),
// or endOfInput.
int nextByte(int timeoutMs)
{
    if (pushedBackByte != noByte) {
        const int byte = pushedBackByte;
        pushedBackByte = noByte;
        return byte;
    }
    if (inputEnded)
        return endOfInput;
    if (timeoutMs >= 0 && !waitReadable(timeoutMs))
        return noByte;
    unsigned char byte;
    for (;;) {
        const ssize_t result = ::read(input, &byte, 1);
        if (result == 1)
            return byte;
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno == EAGAIN) {
            waitReadable(-1);
            continue;
        }
        inputEnded = true;
        return endOfInput;
    }
}

int scanCodeForTilde(int number)
{
    switch (number) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Insert
    case 3: return 83;           // Delete
    case 4: case 8: return 79;   // End
    case 5: return 73;           // Page Up
    case 6: return 81;           // Page Down
    case 23: return 133;         // F11
    case 24: return 134;         // F12
    default: break;
    }
    if (number >= 11 && number <= 15)
        return 59 + number - 11;  // F1 to F5
    if (number >= 17 && number <= 21)
        return 64 + number - 17;  // F6 to F10
    return number;
}

int scanCodeForFinal(int final)
{
    switch (final) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': case 'Q': case 'R': case 'S': return 59 + final - 'P';
    default: return final;
    }
}

// The part of a control sequence after "ESC [": parameter and intermediate
// bytes, then one final byte.
int readControlSequence()
{
    int first = nextByte(sequenceTimeoutMs);
    if (first == '[') {
        // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
        const int letter = nextByte(sequenceTimeoutMs);
        return letter >= 'A' && letter <= 'E' ? 59 + letter - 'A' : '[';
    }
    int number = 0;
    bool firstNumber = true;
    for (int byte = first, count = 0; count < 32; byte = nextByte(sequenceTimeoutMs), ++count) {
        if (byte < 0)
            return '[';
        if (byte >= '0' && byte <= '9' && firstNumber && number < 1000)
            number = number * 10 + (byte - '0');
        else if (byte == ';')
            firstNumber = false;
        else if (byte >= 0x40 && byte <= 0x7E)
            return byte == '~' ? scanCodeForTilde(number) : scanCodeForFinal(byte);
    }
    return '[';
}

}  // namespace

void keyboardStart(int inputDescriptor)
{
    input = inputDescriptor;
    inputEnded = false;
    pendingCode = noCode;
    pushedBackByte = noByte;
    if (terminalChanged || !isatty(input) || tcgetattr(input, &savedTerminal) != 0)
        return;
    termios keyAtATime = savedTerminal;
    keyAtATime.c_lflag &= ~(ICANON | ECHO);
    keyAtATime.c_cc[VMIN] = 1;
    keyAtATime.c_cc[VTIME] = 0;
    if (tcsetattr(input, TCSANOW, &keyAtATime) != 0)
        return;
    terminalChanged = true;
    std::atexit(keyboardRestore);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signalNumber, restoreAndReraise);
}

void keyboardRestore()
{
    if (!terminalChanged)
        return;
    tcsetattr(input, TCSANOW, &savedTerminal);
    terminalChanged = false;
}

bool keyWaiting(int timeoutMs)
{
    if (pendingCode != noCode || pushedBackByte != noByte)
        return true;
    if (inputEnded) {
        // Even a zero sleep is a system call and a trip through the
        // scheduler, once per buffer when the input is a file.
        if (timeoutMs > 0)
            sleepMs(timeoutMs);
        return false;
    }
    return waitReadable(timeoutMs);
}

int readKey()
{
    if (pendingCode != noCode) {
        const int code = pendingCode;
        pendingCode = noCode;
        return code;
    }
    const int byte = nextByte(-1);
    if (byte != escapeKey)
        return byte;
    const int next = nextByte(sequenceTimeoutMs);
    if (next < 0)
        return escapeKey;
    if (next == escapeKey) {
        pushedBackByte = next;
        return escapeKey;
    }
    if (next == '[')
        pendingCode = readControlSequence();
    else if (next == 'O') {
        const int final = nextByte(sequenceTimeoutMs);
        pendingCode = final < 0 ? 'O' : scanCodeForFinal(final);
    }
    else
        pendingCode = next;
    return 0;
}
