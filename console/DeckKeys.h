#ifndef TONECAST_CONSOLE_DECKKEYS_H
#define TONECAST_CONSOLE_DECKKEYS_H

#include "core/TapeDeck.h"

// Reads one key, if one comes within timeoutMs; a key that arrives as two
// codes (0, then its scan code) is read whole.
DeckKey readDeckKey(int timeoutMs);

#endif
