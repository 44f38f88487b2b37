#include "runtime/page_scripts.h"

namespace lumiq::runtime {
namespace {

// The binding is taken and removed from the global object at once, so that page scripts reach
// the runtime only through chrome.webview. Messages travel as JSON text with the sender's address.
constexpr const char* kWebViewObject = R"JS((() => {
  const post = globalThis.$BINDING$;
  if (typeof post !== 'function') return;
  delete globalThis.$BINDING$;
  if (globalThis.chrome && globalThis.chrome.webview) return;
  const listeners = [];
  const webview = {
    postMessage(message) {
      const text = JSON.stringify({ top: window === window.top, source: location.href, message });
      post(text === undefined ? '{}' : text);
    },
    addEventListener(type, listener) {
      if (type === 'message' && typeof listener === 'function' && !listeners.includes(listener)) listeners.push(listener);
    },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (type === 'message' && at >= 0) listeners.splice(at, 1);
    },
  };
  Object.defineProperty(webview, '__lumiqDispatch', {
    value(data) {
      const event = new MessageEvent('message', { data });
      for (const listener of listeners.slice()) {
        try { listener.call(webview, event); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  // The protocol reports no title changes; the page tells the runtime its new title. Every change
  // is a change of the document's tree, reported as soon as the script that made it has run, so
  // the changes made up to DOMContentLoaded or up to the end of the load handlers are reported
  // before those events.
  let title = null;
  const titleCheck = () => {
    if (document.title === title) return;
    title = document.title;
    post(JSON.stringify({ title }));
  };
  if (window === window.top) new MutationObserver(titleCheck).observe(document, { subtree: true, childList: true, characterData: true });
  // The host's mute covers every media element of the document, also those added or played
  // later, and gives each back the page's own muted state when it ends.
  let hostMuted = false;
  const pageMuted = new Map();
  const muteOne = (m) => {
    if (!hostMuted || !(m instanceof HTMLMediaElement)) return;
    // Unmuted although the host mutes it: the page did that, and wants it heard afterwards.
    if (!pageMuted.has(m) || !m.muted) pageMuted.set(m, m.muted);
    if (!m.muted) m.muted = true;
  };
  const muteAll = () => { if (hostMuted) document.querySelectorAll('audio,video').forEach(muteOne); };
  Object.defineProperty(webview, '__lumiqSetMuted', {
    value(on) {
      hostMuted = !!on;
      if (hostMuted) return muteAll();
      for (const [m, own] of pageMuted) m.muted = own;
      pageMuted.clear();
    },
  });
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...args) { muteOne(this); return play.apply(this, args); };
  new MutationObserver(muteAll).observe(document, { subtree: true, childList: true });
  document.addEventListener('volumechange', (e) => {
    const m = e.target;
    // The page unmuting an element while the host mutes: remembered, not heard.
    if (hostMuted && m instanceof HTMLMediaElement && !m.muted) { pageMuted.set(m, false); m.muted = true; }
  }, true);
  const pageMutes = (m) => (pageMuted.has(m) ? pageMuted.get(m) : m.muted);
  // Page states the protocol has no event for: the link under the pointer (status text), a full
  // screen element, and media playing with sound.
  if (window === window.top) {
    let status = '';
    const statusCheck = (e) => {
      const link = e.type === 'mouseover' && e.target.closest ? e.target.closest('a[href]') : null;
      const text = link ? link.href : '';
      if (text !== status) post(JSON.stringify({ status: (status = text) }));
    };
    document.addEventListener('mouseover', statusCheck, true);
    document.addEventListener('mouseout', statusCheck, true);
    document.addEventListener('fullscreenchange', () => post(JSON.stringify({ fullscreen: !!document.fullscreenElement })));
    let audio = false;
    const audioCheck = () => {
      const playing = [...document.querySelectorAll('audio,video')].some(m => !m.paused && !pageMutes(m) && m.volume > 0);
      if (playing !== audio) post(JSON.stringify({ audio: (audio = playing) }));
    };
    for (const type of ['playing', 'pause', 'ended', 'volumechange', 'emptied']) document.addEventListener(type, audioCheck, true);
  }
  // Accelerator keys (with Ctrl or Alt, or keys that type no character) go to the host too.
  const typing = new Set(['Enter', 'Tab', 'Backspace', 'Escape']);
  const keyReport = (e) => {
    if (!e.isTrusted || !(e.ctrlKey || e.altKey || ([...(e.key || '')].length > 1 && !typing.has(e.key)))) return;
    post(JSON.stringify({ key: e.type === 'keyup' ? 'up' : 'down', code: e.keyCode, alt: e.altKey, repeat: e.repeat }));
  };
  window.addEventListener('keydown', keyReport, true);
  window.addEventListener('keyup', keyReport, true);
  // Tab past the last focusable element (Shift+Tab before the first) hands the focus to the host,
  // unless the page took the key itself.
  if (window === window.top) {
    const focusable = () => [...document.querySelectorAll(
      'a[href],area[href],button,input,select,textarea,iframe,summary,[tabindex],[contenteditable]')]
      .filter((el) => el.tabIndex >= 0 && !el.disabled && el.type !== 'hidden' && el.getClientRects().length > 0)
      .sort((a, b) => (a.tabIndex || Infinity) - (b.tabIndex || Infinity));
    window.addEventListener('keydown', (e) => {
      if (e.key !== 'Tab' || !e.isTrusted || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented) return;
      const list = focusable();
      const at = list.indexOf(document.activeElement);
      if (list.length && (e.shiftKey ? at !== 0 : at !== list.length - 1)) return;
      e.preventDefault();
      post(JSON.stringify({ moveFocus: e.shiftKey ? 'previous' : 'next' }));
    });
  }
  // Permission requests wait for the host's answer before the browser's own check runs.
  const waiting = new Map();
  let nextAsk = 1;
  const ask = (kind) => new Promise((resolve) => {
    const id = nextAsk++;
    waiting.set(id, resolve);
    post(JSON.stringify({ permission: kind, id, user: !!(navigator.userActivation && navigator.userActivation.isActive) }));
  });
  Object.defineProperty(webview, '__lumiqPermissionAnswered', {
    value(id) { const resolve = waiting.get(id); waiting.delete(id); if (resolve) resolve(); },
  });
  const gate = (owner, name, kind) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    owner[name] = function (...args) {
      const self = this;
      const decided = ask(typeof kind === 'function' ? kind(...args) : kind);
      if (name === 'getCurrentPosition' || name === 'watchPosition') { decided.then(() => original.apply(self, args)); return 0; }
      return decided.then(() => original.apply(self, args));
    };
  };
  if (navigator.geolocation) {
    gate(navigator.geolocation, 'getCurrentPosition', 'geolocation');
    gate(navigator.geolocation, 'watchPosition', 'geolocation');
  }
  if (globalThis.Notification) gate(Notification, 'requestPermission', 'notifications');
  if (navigator.mediaDevices) gate(navigator.mediaDevices, 'getUserMedia', (c) => (c && c.video ? 'camera' : 'microphone'));
  if (navigator.clipboard) {
    gate(navigator.clipboard, 'readText', 'clipboard-read');
    gate(navigator.clipboard, 'read', 'clipboard-read');
  }
  // The browser ignores window.close for a window no script opened; the host decides instead.
  if (window === window.top) window.close = () => post('{"close":true}');
  if (!globalThis.chrome) globalThis.chrome = {};
  Object.defineProperty(globalThis.chrome, 'webview', { value: webview, enumerable: true });
})();)JS";

// Works on its own copy of the text, so the template constant stays as it is, and text without the
// key comes back unchanged. The key must not be empty: an empty key is found at every position, so
// the loop would never end.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
  // The search goes on behind the inserted value, so a value that contains the key is not replaced
  // again. With text "a$B$b$B$", key "$B$" and value "xy", the first hit at 1 gives "axyb$B$", the
  // search resumes at 3, hits at 4, and the result is "axybxy".
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

}  // namespace

// The template holds the placeholder twice, once where the function is read and once where the
// global is deleted, and both must get the same name. The name lands directly after "globalThis.",
// so kPageBindingName has to be a valid JavaScript identifier. Running the result again in one
// document changes nothing that exists: it stops at the missing binding or, if the binding is
// back, at the existing chrome.webview, so registered listeners survive.
std::string WebViewObjectScript() { return Replace(kWebViewObject, "$BINDING$", kPageBindingName); }

// Repeating the same value is harmless. An element the page left audible is recorded as false and
// muted; a second true finds it recorded and still muted, keeps the false, and a later false makes
// it audible again. The flag belongs to the document and starts as false, so a mute that should
// outlast a navigation has to be evaluated again in the new document.
std::string SetMutedScript(bool muted) {
  // The arrow function keeps w out of the page's global scope, where a second evaluation would
  // otherwise declare the same const twice. The test for the hook as well as the object turns the
  // call into a no-op where the long script has not defined it.
  return std::string("(() => { const w = globalThis.chrome && globalThis.chrome.webview; if (w && w.__lumiqSetMuted) w.__lumiqSetMuted(") +
         (muted ? "true" : "false") + "); })()";
}

// The JSON is pasted in as a JavaScript expression, not as a quoted string, so listeners get the
// value itself in event.data: {"a":1} arrives as an object, "hi" with its quotes as a string. The
// caller must pass exactly one complete JSON value, since whatever stands here is evaluated as
// code. The hook walks a copy of the listener list, so a listener may remove itself meanwhile, and
// rethrows a listener's exception from a timer so that the remaining ones still run.
std::string DispatchMessageScript(const std::string& messageJson) {
  // Nothing is queued: a document without the webview object, or one with no listener yet, drops
  // the message without an error.
  return "(() => { const w = globalThis.chrome && globalThis.chrome.webview; if (w) w.__lumiqDispatch(" + messageJson +
         "); })()";
}

}  // namespace lumiq::runtime
