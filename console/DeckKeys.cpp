/*
 * Turns keyboard codes into deck commands: readDeckKey waits for a key, handles the plain ones
 * itself and passes the second code of a two-code key to keyOfScanCode.
 */
#include "console/DeckKeys.h"

#include "console/platform/Keyboard.h"

namespace {

// PC scan codes, as the keyboard gives keys that send escape sequences.
const int scanLeft = 75;
const int scanRight = 77;
const int scanUp = 72;
const int scanDown = 80;
const int scanHome = 71;

DeckKey keyOfScanCode(int code)
{
    switch (code) {
    case scanLeft: return DeckKey::previousBlock;
    case scanRight: return DeckKey::nextBlock;
    case scanUp: return DeckKey::previousFile;
    case scanDown: return DeckKey::nextFile;
    case scanHome: return DeckKey::start;
    default: return DeckKey::other;
    }
}

}  // namespace

DeckKey readDeckKey(int timeoutMs)
{
    if (!keyWaiting(timeoutMs))
        return DeckKey::none;
    const int code = readKey();
    if (code == escapeKey)
        return DeckKey::quit;
    if (code == ' ')
        return DeckKey::pause;
    // 0 followed by 75 gives previousBlock; left unread, the 75 would come back as a key of its
    // own.
    if (code == 0)
        return keyOfScanCode(readKey());
    return code == endOfInput ? DeckKey::noMoreKeys : DeckKey::other;
}

