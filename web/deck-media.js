// What keeps a load going on a phone: the screen kept awake while the tape
// plays, the lock screen's and the headphones' keys, and the audio session
// a browser plays a media app's sound in.  This watches the state the deck
// shows (the body's data-state) and presses the deck's own buttons, so that
// these keys do exactly what the page's do.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const playing = () => document.body.dataset.state === 'playing';

  // The silent switch mutes a page's ambient sound on an iPhone, not a
  // media app's.
  if ('audioSession' in navigator) navigator.audioSession.type = 'playback';

  // The screen lock suspends a page's audio on some phones: held while the
  // tape plays.  The browser lets it go when the page is hidden, and it is
  // asked for again when the page is shown.
  let wakeLock = null;
  function keepAwake() {
    if (!('wakeLock' in navigator)) return;
    if (playing() && wakeLock === null && document.visibilityState === 'visible') {
      const asked = navigator.wakeLock.request('screen').then((sentinel) => {
        sentinel.addEventListener('release', () => { if (wakeLock === asked) wakeLock = null; });
        return sentinel;
      }, () => {
        // Refused (no permission, or the page went out of view): the tape
        // plays on, and the next Play asks again.
        if (wakeLock === asked) wakeLock = null;
        return null;
      });
      wakeLock = asked;
    } else if (!playing() && wakeLock !== null) {
      const held = wakeLock;
      wakeLock = null;
      held.then((sentinel) => sentinel && sentinel.release());
    }
  }

  const press = (id) => () => {
    const button = $(id);
    if (!button.disabled) button.click();
  };
  const session = 'mediaSession' in navigator ? navigator.mediaSession : null;
  const actions = {
    play: () => { if (!playing()) press('play')(); },
    pause: () => { if (playing()) press('play')(); },
    stop: press('stop'),
    previoustrack: press('previousFile'),
    nexttrack: press('nextFile'),
  };
  if (session !== null) {
    for (const [action, handler] of Object.entries(actions)) {
      try {
        session.setActionHandler(action, handler);
      } catch (error) {
        // A browser that knows no such action: its key does nothing.
      }
    }
  }

  // The lock screen names the file now playing, from the tape.
  function showSession() {
    if (session === null) return;
    const tape = $('tapeName').textContent;
    const state = document.body.dataset.state;
    session.playbackState = state === 'playing' ? 'playing' : tape === '' ? 'none' : 'paused';
    if (tape === '' || typeof MediaMetadata === 'undefined') {
      session.metadata = null;
      return;
    }
    const title = $('nowPlaying').textContent || tape;
    const shown = session.metadata;
    if (shown && shown.title === title && shown.album === tape) return;
    session.metadata = new MediaMetadata({ title, artist: 'tonecast', album: tape,
                                           artwork: [{ src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
                                                     { src: 'icon-512.png', sizes: '512x512', type: 'image/png' }] });
  }

  function changed() {
    keepAwake();
    showSession();
  }
  new MutationObserver(changed).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  for (const id of ['tapeName', 'nowPlaying'])
    new MutationObserver(showSession).observe($(id), { childList: true, characterData: true, subtree: true });
  document.addEventListener('visibilitychange', keepAwake);

  // The page's tests see whether the lock is held, and the session's
  // actions, which they play as a lock screen would.
  if (window.tonecast) {
    Object.defineProperty(window.tonecast, 'wakeLockHeld', {
      get: () => (wakeLock === null ? Promise.resolve(false)
        : wakeLock.then((sentinel) => sentinel !== null && !sentinel.released)),
    });
    window.tonecast.mediaAction = (action) => actions[action]();
    window.tonecast.mediaMetadata = () => (session && session.metadata
      ? { title: session.metadata.title, album: session.metadata.album, state: session.playbackState } : null);
  }
  changed();
})();
