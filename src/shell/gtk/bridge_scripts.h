#pragma once

// The two halves of the page bridge. The isolated half runs in its own script world, the only
// place where the native message handler is reachable; the page half gives the page
// `window.__NORVA__` and talks to the isolated half through DOM events carrying JSON text
// (objects do not cross script worlds). Both are injected into the top frame of the
// application's origin only, and each checks that again before doing anything.

namespace gtk_shell {

// The script world that holds the native message handler.
inline constexpr const char kBridgeWorld[] = "norva-bridge";
// The message handler's name inside that world.
inline constexpr const char kBridgeHandler[] = "norva";

inline constexpr const char kIsolatedBridgeScript[] = R"js((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'norva-app:' || location.host !== 'localhost') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norva;
  if (!channel) return;
  const doc = document;
  const send = (type, text) => doc.dispatchEvent(new CustomEvent(type, { detail: text }));
  doc.addEventListener('norva-bridge:request', (e) => {
    if (typeof e.detail !== 'string') return;
    let request;
    try { request = JSON.parse(e.detail); } catch (_) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.cmd !== 'string') return;
    const id = request.id;
    let message;
    try {
      message = JSON.stringify({ cmd: request.cmd, args: request.args === undefined ? {} : request.args });
    } catch (err) {
      send('norva-bridge:reply', JSON.stringify({ id, ok: false, error: String(err) }));
      return;
    }
    channel.postMessage(message).then(
      (text) => {
        let reply;
        try { reply = JSON.parse(text); } catch (_) { reply = { ok: false, error: 'malformed reply' }; }
        send('norva-bridge:reply', JSON.stringify({ id, ok: reply.ok === true, value: reply.value, error: reply.error }));
      },
      (err) => send('norva-bridge:reply', JSON.stringify({ id, ok: false, error: String(err && err.message || err) })),
    );
  });
  // Called by the shell with the event name and its payload as JSON text (function arguments).
  globalThis.__norvaBridgeDeliver = (event, payloadText) => {
    send('norva-bridge:event', JSON.stringify({ event: String(event), payload: JSON.parse(payloadText) }));
  };
})();
)js";

// `@LABEL@` is replaced with the window's label as a JSON string literal.
inline constexpr const char kPageBridgeScript[] = R"js((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'norva-app:' || location.host !== 'localhost') return;
  const label = @LABEL@;
  const doc = document;
  const pending = new Map();
  const handlers = new Map();  // event name -> Map(listener id -> handler)
  let nextCall = 0;
  let nextListener = 0;
  doc.addEventListener('norva-bridge:reply', (e) => {
    if (typeof e.detail !== 'string') return;
    const reply = JSON.parse(e.detail);
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value === undefined ? null : reply.value);
    else call.reject(typeof reply.error === 'string' ? reply.error : String(reply.error));
  });
  doc.addEventListener('norva-bridge:event', (e) => {
    if (typeof e.detail !== 'string') return;
    const message = JSON.parse(e.detail);
    const listeners = handlers.get(message.event);
    if (!listeners) return;
    for (const handler of [...listeners.values()]) {
      try { handler(message.payload); } catch (err) { setTimeout(() => { throw err; }); }
    }
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = ++nextCall;
    let detail;
    try {
      detail = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (err) {
      reject(String(err));
      return;
    }
    pending.set(id, { resolve, reject });
    doc.dispatchEvent(new CustomEvent('norva-bridge:request', { detail }));
  });
  const listen = async (event, handler) => {
    const name = String(event);
    const id = ++nextListener;
    if (!handlers.has(name)) handlers.set(name, new Map());
    handlers.get(name).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler: id });
    } catch (err) {
      handlers.get(name).delete(id);
      throw err;
    }
    return () => {
      const listeners = handlers.get(name);
      if (!listeners || !listeners.delete(id)) return;
      invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(() => {});
    };
  };
  const emit = async (event, payload) => {
    await invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  };
  Object.defineProperty(window, '__NORVA__', {
    value: Object.freeze({ label, invoke, listen, emit }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

}  // namespace gtk_shell
