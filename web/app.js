// The page as an app, beside what page.js does: the service worker that
// keeps the site for use offline, and what a screen reader is told of the
// player.  A script of its own, in a block of its own, since it shares the
// window's scope with page.js.
'use strict';

{
  // Registered once the page has loaded, so that its own fetches go first.
  // Where there is none (an address that is not https, an old browser) the
  // page works as before, online.
  if ('serviceWorker' in navigator) {
    window.addEventListener('load', () => {
      navigator.serviceWorker.register('service-worker.js').catch((error) => {
        console.warn(`the page cannot be kept for use offline: ${error.message}`);
      });
    });
  }

  // The player changes what it shows about 40 times a second as a tape
  // plays; a screen reader is told only when the tape, its state, the file
  // now playing or the message changes, in one line, from the text the page
  // shows.  This script runs before page.js, so that a tape that ?tape=
  // starts to open as the page loads is told too.
  const $ = (id) => document.getElementById(id);
  const announcement = $('announcement');
  const state = $('state');
  const tapeName = $('tapeName');
  const message = $('message');
  const messageText = $('messageText');
  const rows = $('catalogue').tBodies[0];

  // The catalogue's body names the file now playing, whose row may be out
  // of the page on a tape of thousands.
  const shown = () => {
    const playing = rows.dataset.playing;
    return {
      tape: tapeName.textContent,
      state: state.textContent,
      file: playing !== undefined ? `file ${playing}` : '',
      message: message.hidden ? '' : messageText.textContent,
    };
  };
  let told = shown();
  const observer = new MutationObserver(() => {
    const now = shown();
    const changed = Object.keys(now).filter((part) => now[part] !== told[part] && now[part] !== '');
    told = now;
    if (changed.length) announcement.textContent = changed.map((part) => now[part]).join('. ');
  });
  for (const element of [state, tapeName, messageText])
    observer.observe(element, { childList: true, characterData: true, subtree: true });
  observer.observe(message, { attributes: true, attributeFilter: ['hidden'] });
  observer.observe(rows, { attributes: true, attributeFilter: ['data-playing'] });
}
