// The card painted on the page, in the visitor's browser: a Web Worker runs
// the card's own painter (painter-worker.js and card-painter.wasm), and the
// rows appear on a canvas as they are painted, at the tempo of the card's
// film; a tap (or Enter) on the canvas shows the rest at once. The canvas
// ends on exactly the pixels of the server's PNG, greeting included, and the
// server paints nothing for it. Where there is no Worker or WebAssembly, or
// the painter cannot be loaded, `ready` says no and the pages show the
// server's picture as they do without this script.
//
// card.js uses it through window.greetcardLive:
//   ready                       a promise of whether cards can be painted here
//   start(name, year)           a promise of {refused: reason} or {painting}
//   painting.show(figure, alt)  the canvas in the figure, painting at the tempo
//   painting.finished           a promise kept when the card is done
'use strict';

(() => {
  const painterUrl = '/static/painter-worker.js';

  // Card pixels a CSS pixel: the card painted at twice its size where the
  // screen has two (or more) device pixels a CSS pixel, so it is crisp there.
  function scaleForScreen() {
    return Math.min(2, Math.max(1, Math.round(window.devicePixelRatio || 1)));
  }

  let worker = null;
  const handlers = new Map();  // painting id -> its message handler
  let nextId = 1;

  const ready = new Promise((resolve) => {
    if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
      resolve(false);
      return;
    }
    try {
      worker = new Worker(painterUrl);
    } catch (error) {
      resolve(false);
      return;
    }
    worker.addEventListener('error', () => resolve(false));
    worker.addEventListener('message', (event) => {
      const message = event.data;
      if (message.type === 'ready') {
        resolve(message.greeting);
        if (message.greeting) keepForOffline(message.module);
      }
      else if (message.type === 'failed') {
        resolve(false);
        for (const handler of handlers.values()) handler(message);
      } else if (handlers.has(message.id)) handlers.get(message.id)(message);
    });
  });

  // The service worker keeps this page and what it is made of, so that a
  // later visit without a network still makes cards.
  function keepForOffline(moduleUrl) {
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('/service-worker.js')
      .then(() => navigator.serviceWorker.ready)
      .then((registration) => {
        const urls = [window.location.href, '/', painterUrl, moduleUrl];
        for (const script of document.querySelectorAll('script[src]')) urls.push(script.src);
        for (const link of document.querySelectorAll('link[rel~="stylesheet"], link[rel~="icon"]')) urls.push(link.href);
        registration.active.postMessage({ type: 'keep', urls });
      })
      .catch(() => {});
  }

  // The time the rows take to appear: the film's painting, which the page
  // states (data-paint-ms on its card's figure).
  function paintMs(figure) {
    const ms = Number(figure.dataset.paintMs);
    return ms > 0 ? ms : 4000;
  }

  class Painting {
    constructor(id, started, scale) {
      this.id = id;
      this.rows = started.rows;
      this.canvas = document.createElement('canvas');
      this.canvas.width = started.width;
      this.canvas.height = started.height;
      // The card's own size on the page, each card pixel `scale` device pixels.
      this.canvas.style.width = `${started.width / scale}px`;
      this.canvas.className = 'card-canvas';
      this.canvas.dataset.card = 'picture';
      this.canvas.dataset.state = 'painting';
      this.context = this.canvas.getContext('2d');
      this.asked = 0;
      this.waiting = false;
      this.all = false;
      this.finished = new Promise((resolve, reject) => {
        this.resolve = resolve;
        this.reject = reject;
      });
    }

    // Puts the canvas into the figure in place of what is there and starts
    // the rows at the film's tempo.
    show(figure, alt) {
      this.canvas.setAttribute('role', 'img');
      this.canvas.setAttribute('aria-label', alt);
      this.canvas.tabIndex = 0;
      this.canvas.title = 'Tap to see the whole card at once';
      const all = () => this.showAll();
      this.canvas.addEventListener('click', all);
      this.canvas.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          all();
        }
      });
      figure.replaceChildren(this.canvas);
      this.duration = paintMs(figure);
      this.began = performance.now();
      const frame = (now) => {
        if (this.canvas.dataset.state !== 'painting' || handlers.get(this.id) !== this.handler) return;
        const due = this.all ? this.rows : Math.ceil(((now - this.began) / this.duration) * this.rows);
        this.ask(Math.max(1, Math.min(due, this.rows)));
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }

    showAll() {
      this.all = true;
      this.ask(this.rows);
    }

    // One request at a time, so that the worker never falls behind the tempo.
    ask(upTo) {
      if (this.waiting || upTo <= this.asked) return;
      this.asked = upTo;
      this.waiting = true;
      worker.postMessage({ type: 'rows', id: this.id, upTo });
    }

    take(message) {
      if (message.type === 'failed') {
        this.canvas.dataset.state = 'failed';
        this.reject(new Error(message.reason));
        return;
      }
      this.waiting = false;
      if (message.bottom > message.top) {
        const pixels = new Uint8ClampedArray(message.pixels);
        this.context.putImageData(new ImageData(pixels, message.width, message.bottom - message.top), 0, message.top);
      }
      this.canvas.dataset.painted = String(message.painted);
      if (message.done) {
        handlers.delete(this.id);
        this.canvas.dataset.state = 'done';
        this.canvas.dataset.paintMs = message.paintMs.toFixed(1);
        this.canvas.removeAttribute('title');
        this.resolve();
      } else if (this.all) {
        this.ask(this.rows);
      }
    }
  }

  // Starts the card of a name: the worker checks the name as the server
  // does and answers at once.
  async function start(name, year) {
    if (!(await ready)) throw new Error('cards cannot be painted in this browser');
    const id = nextId++;
    const scale = scaleForScreen();
    // A newer card replaces any card still being painted.
    handlers.clear();
    return new Promise((resolve, reject) => {
      handlers.set(id, (message) => {
        if (message.type === 'refused') {
          handlers.delete(id);
          resolve({ refused: message.reason });
        } else if (message.type === 'started') {
          const painting = new Painting(id, message, scale);
          painting.handler = (next) => painting.take(next);
          handlers.set(id, painting.handler);
          resolve({ painting });
        } else if (message.type === 'failed') {
          reject(new Error(message.reason));
        }
      });
      worker.postMessage({ type: 'paint', id, name, year, scale });
    });
  }

  window.greetcardLive = { ready, start };
})();
