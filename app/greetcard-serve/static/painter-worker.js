// The card's painter in a worker: loads the WebAssembly module
// (card-painter.wasm, the card's own core), paints the card a few scan rows
// at a time as the page asks, and sends the page the canvas rows each step
// changed, as RGBA bytes for an ImageData. The page decides the tempo; the
// painting itself never waits.
//
// Messages from the page:
//   {type: 'paint', id, name, scale, year, address}  start a card (refused: the reason); the
//                                                    address ends the greeting (none: the maker's)
//   {type: 'rows', id, upTo}                        paint until upTo scan rows are painted;
//                                                    asking for every row finishes the card
// Messages to the page:
//   {type: 'ready', module, greeting}               the module (its address) is loaded, and
//                                                    whether it prints the greeting
//   {type: 'failed', reason}                        it cannot be loaded or run
//   {type: 'refused', id, reason}                   the name (or address) is refused
//   {type: 'started', id, width, height, rows}      the canvas' size and the scan rows
//   {type: 'band', id, top, bottom, pixels, painted, done, paintMs}
//                                                    rows [top, bottom) of the canvas; done
//                                                    once every row and the greeting are in
'use strict';

(() => {
  const moduleUrl = new URL('card-painter.wasm', self.location.href).href;
  let painter = null;  // the module's exports
  let current = null;  // {id, rows, greeting, paintMs}

  // The module imports a few system calls of its C library; none is needed
  // to paint, so each answers "not here" (or, for the environment, "empty").
  function systemCalls(memory) {
    const unavailable = 52;  // WASI's ENOSYS
    return {
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: {
        environ_sizes_get: (count, size) => {
          const view = new DataView(memory().buffer);
          view.setUint32(count, 0, true);
          view.setUint32(size, 0, true);
          return 0;
        },
        environ_get: () => 0,
        fd_write: () => unavailable,
        fd_close: () => unavailable,
        fd_seek: () => unavailable,
        proc_exit: (code) => { throw new Error(`the painter stopped (status ${code})`); },
      },
    };
  }

  async function load() {
    let exports = null;
    const imports = systemCalls(() => exports.memory);
    const response = fetch(moduleUrl);
    const { instance } = WebAssembly.instantiateStreaming
      ? await WebAssembly.instantiateStreaming(response, imports)
      : await WebAssembly.instantiate(await (await response).arrayBuffer(), imports);
    exports = instance.exports;
    if (exports._initialize) exports._initialize();
    return exports;
  }

  // Writes texts one after the other into the module's text buffer; their
  // lengths in bytes, or null when they do not fit.
  function putTexts(...texts) {
    const encoded = texts.map((text) => new TextEncoder().encode(text));
    const total = encoded.reduce((sum, bytes) => sum + bytes.length, 0);
    if (total > painter.cp_text_size()) return null;
    let at = painter.cp_text();
    for (const bytes of encoded) {
      new Uint8Array(painter.memory.buffer, at, bytes.length).set(bytes);
      at += bytes.length;
    }
    return encoded.map((bytes) => bytes.length);
  }

  function textAt(pointer) {
    const memory = new Uint8Array(painter.memory.buffer);
    let end = pointer;
    while (memory[end] !== 0) end += 1;
    return new TextDecoder().decode(memory.subarray(pointer, end));
  }

  // The rows changed since the last band, copied out of the module's memory
  // so that they can be handed over to the page without a copy.
  function band(id, done) {
    const top = painter.cp_changed_top();
    const bottom = painter.cp_changed_bottom();
    const width = painter.cp_width();
    const from = painter.cp_take_changed();
    const pixels = new Uint8Array(painter.memory.buffer, from, (bottom - top) * width * 4).slice().buffer;
    self.postMessage({ type: 'band', id, top, bottom, width, pixels, painted: painter.cp_painted_rows(),
      done, paintMs: current.paintMs }, [pixels]);
  }

  function start(message) {
    const lengths = putTexts(message.name, message.address || '');
    const refusal = lengths === null ? 'the name or the address is too long' : null;
    const problem = refusal === null ? painter.cp_start(lengths[0], lengths[1], message.scale, message.year) : 0;
    if (refusal !== null || problem !== 0) {
      current = null;
      self.postMessage({ type: 'refused', id: message.id, reason: refusal || textAt(problem) });
      return;
    }
    current = { id: message.id, rows: painter.cp_scan_rows(), paintMs: 0 };
    self.postMessage({ type: 'started', id: message.id, width: painter.cp_width(), height: painter.cp_height(),
      rows: current.rows });
  }

  function paintRows(message) {
    if (!current || current.id !== message.id) return;  // a card given up for another
    const began = performance.now();
    const painted = painter.cp_paint(message.upTo);
    const done = painted >= current.rows;
    if (done && painter.cp_greet) painter.cp_greet();  // the greeting over the finished art, as on every card
    current.paintMs += performance.now() - began;
    band(message.id, done);
    if (done) current = null;
  }

  const ready = load().then((exports) => {
    painter = exports;
    // A module built without the font's table prints no greeting; a card
    // without its greeting is not the card, so a page shows the server's.
    self.postMessage({ type: 'ready', module: moduleUrl, greeting: typeof exports.cp_greet === 'function' });
  }, (error) => {
    self.postMessage({ type: 'failed', reason: String(error && error.message || error) });
  });

  self.onmessage = (event) => {
    ready.then(() => {
      if (!painter) return;
      try {
        if (event.data.type === 'paint') start(event.data);
        else if (event.data.type === 'rows') paintRows(event.data);
      } catch (error) {
        painter = null;
        self.postMessage({ type: 'failed', reason: String(error && error.message || error) });
      }
    });
  };
})();
