// The card's painter module (card-painter.wasm) through the page's own
// worker script (static/painter-worker.js, run here in a context that plays
// the worker's part), against the cards greetcard-render paints natively:
// the bands the worker sends, laid on a canvas as the page lays them, end on
// exactly the native card (greeting included; the art alone where the module
// was built without the font's table and says it prints no greeting), for a
// table of names and years at scales 1 and 2 painted in uneven steps; a
// refused name gets the command line's reason; a step that asks for rows
// already painted sends nothing new.
//
// Usage: node painter_test.mjs WORKER_JS MODULE_WASM GREETCARD_RENDER
// Exit status 0 when every case passed, 1 when one failed, 77 (skipped) when
// the module has not been built.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import vm from 'node:vm';

const [workerPath, modulePath, renderPath] = process.argv.slice(2);
if (!renderPath) {
  console.error('usage: node painter_test.mjs WORKER_JS MODULE_WASM GREETCARD_RENDER');
  process.exit(2);
}
if (!existsSync(modulePath)) {
  console.log(`skipped: no painter module at ${modulePath} (cmake --preset wasm && cmake --build --preset wasm)`);
  process.exit(77);
}

// The worker script in a context of its own: what it posts is queued, and a
// message to it is a call of its onmessage. Its module is the file given.
function startWorker() {
  const posted = [];
  const waiting = [];
  const self = {
    location: { href: pathToFileURL(modulePath).href },
    postMessage(message) {
      const next = waiting.shift();
      if (next) next(message);
      else posted.push(message);
    },
  };
  const context = vm.createContext({
    self, URL, TextEncoder, TextDecoder, WebAssembly, performance, console, Uint8Array, DataView, Error, String,
    fetch: async (url) => new Response(readFileSync(fileURLToPath(url)), { headers: { 'Content-Type': 'application/wasm' } }),
  });
  vm.runInContext(readFileSync(workerPath, 'utf8'), context, { filename: workerPath });
  return {
    send: (data) => self.onmessage({ data }),
    next: () => (posted.length ? Promise.resolve(posted.shift()) : new Promise((resolve) => waiting.push(resolve))),
  };
}

// The pixels of greetcard-render's BMP of a name, as RGBA rows top first:
// the card, or the art alone.
function nativeCard(name, scale, year, address, greeting) {
  const options = ['--scale', String(scale), '--year', String(year), '-o', '-', '--format', 'bmp',
    ...(address ? ['--address', address] : [])];
  const bmp = execFileSync(renderPath, [name, ...options, ...(greeting ? [] : ['--no-caption'])],
    { maxBuffer: 1 << 28, env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  const offset = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const rawHeight = bmp.readInt32LE(22);
  const bits = bmp.readUInt16LE(28);
  const height = Math.abs(rawHeight);
  const bytesPerPixel = bits / 8;
  const stride = Math.ceil((width * bytesPerPixel) / 4) * 4;
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    const row = offset + (rawHeight > 0 ? height - 1 - y : y) * stride;
    for (let x = 0; x < width; x += 1) {
      const from = row + x * bytesPerPixel;
      const to = (y * width + x) * 4;
      rgba[to] = bmp[from + 2];
      rgba[to + 1] = bmp[from + 1];
      rgba[to + 2] = bmp[from];
      rgba[to + 3] = 255;
    }
  }
  return { width, height, rgba };
}

const worker = startWorker();
const ready = worker.next();

// Paints a card through the worker in the steps given (scan rows painted
// after each), laying every band on a canvas that starts out grey, so that
// a row no band covered shows.
async function paintInSteps(id, name, scale, year, address, steps) {
  worker.send({ type: 'paint', id, name, scale, year, address });
  const started = await worker.next();
  assert.equal(started.type, 'started', JSON.stringify(started));
  const canvas = new Uint8Array(started.width * started.height * 4).fill(128);
  let done = false;
  for (const upTo of steps.at(-1) < started.rows ? [...steps, started.rows] : steps) {
    worker.send({ type: 'rows', id, upTo });
    const band = await worker.next();
    assert.equal(band.type, 'band');
    assert.equal(band.painted, Math.min(upTo, started.rows));
    assert.ok(band.top >= 0 && band.bottom <= started.height && band.top <= band.bottom);
    canvas.set(new Uint8Array(band.pixels), band.top * started.width * 4);
    done = band.done;
  }
  assert.ok(done, 'the last band says the card is done');
  return { ...started, canvas };
}

let greeting = false;
test('the module loads', async () => {
  const message = await ready;
  assert.equal(message.type, 'ready');
  greeting = message.greeting;
  if (!greeting) console.log('# the module prints no greeting (built without the font table): the art is compared');
});

const cases = [
  // name, scale, year, the sender's address (none: the maker's), scan rows
  // painted after each step before the rest
  ['ana', 1, 2027, '', [1, 2, 50, 51, 300]],
  ['tomaz', 1, 2010, 'ana.novak+cards@example.org', [526]],  // all at once
  ['', 1, 1, '', [100, 400]],
  ['anna maria', 2, 9999, 'Presernova 5, Kranj', [1, 7, 400, 401, 900]],
  ['zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz', 1, 2026, '', [263]],
];
for (const [index, [name, scale, year, address, steps]] of cases.entries()) {
  test(`the card of "${name}" for ${year} at scale ${scale} equals greetcard-render's`, async () => {
    const painted = await paintInSteps(index + 1, name, scale, year, address, steps);
    const native = nativeCard(name, scale, year, address, greeting);
    assert.equal(painted.width, native.width);
    assert.equal(painted.height, native.height);
    const differing = painted.canvas.findIndex((value, k) => value !== native.rgba[k]);
    assert.equal(differing, -1, differing < 0 ? '' :
      `first differing pixel at x ${(differing / 4) % native.width}, y ${Math.floor(differing / 4 / native.width)}`);
  });
}

test('a step that asks for painted rows again sends an empty band', async () => {
  worker.send({ type: 'paint', id: 50, name: 'ana', scale: 1, year: 2027 });
  await worker.next();
  worker.send({ type: 'rows', id: 50, upTo: 10 });
  const first = await worker.next();
  assert.ok(first.bottom > first.top);
  worker.send({ type: 'rows', id: 50, upTo: 5 });
  const again = await worker.next();
  assert.equal(again.painted, 10);
  assert.equal(again.bottom - again.top, 0);
});

test('a refused name gets the reason greetcard-render gives', async () => {
  for (const [id, name, scale] of [[60, 'Ana', 1], [61, 'x'.repeat(101), 1], [62, 'jo\u017ee', 1]]) {
    worker.send({ type: 'paint', id, name, scale, year: 2027 });
    const answer = await worker.next();
    assert.equal(answer.type, 'refused');
    const render = spawnSync(renderPath, [name, '--recipe'], { encoding: 'utf8' });
    assert.equal(render.status, 2);
    assert.ok(render.stderr.includes(answer.reason), `"${answer.reason}" in "${render.stderr.trim()}"`);
  }
});

test('a year or an address no card takes is refused with the card\'s reason', async (t) => {
  if (!greeting) {
    t.skip('the module prints no greeting');
    return;
  }
  for (const [id, year, address, words] of [[90, 0, '', /year from 1 to 9999, not 0/],
    [91, 10000, '', /not 10000/], [92, 2027, 'a<b', /refused address: .*character '<'/],
    [93, 2027, 'x'.repeat(41), /refused address: the address has 41 characters/]]) {
    worker.send({ type: 'paint', id, name: 'ana', scale: 1, year, address });
    const answer = await worker.next();
    assert.equal(answer.type, 'refused');
    assert.match(answer.reason, words);
  }
});

test('a scale a page does not paint at is refused, not painted', async () => {
  for (const [id, scale] of [[70, 0], [71, 3]]) {
    worker.send({ type: 'paint', id, name: 'ana', scale, year: 2027 });
    const answer = await worker.next();
    assert.equal(answer.type, 'refused');
    assert.match(answer.reason, /scale 1 to 2/);
  }
});

test('rows asked for a card given up for another are not painted', async () => {
  worker.send({ type: 'paint', id: 80, name: 'ana', scale: 1, year: 2027 });
  await worker.next();
  worker.send({ type: 'paint', id: 81, name: 'filip', scale: 1, year: 2027 });
  await worker.next();
  worker.send({ type: 'rows', id: 80, upTo: 10 });
  worker.send({ type: 'rows', id: 81, upTo: 3 });
  const band = await worker.next();
  assert.equal(band.id, 81);
  assert.equal(band.painted, 3);
});
