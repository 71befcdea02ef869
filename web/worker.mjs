// The page's worker: holds the WebAssembly module and the loaded drawings,
// and answers the page's requests one at a time.
import createGerberModule from './gerberweb.mjs';
import { GerberModule } from './gerber.mjs';

const ready = createGerberModule().then((instance) => new GerberModule(instance));

const handlers = {
  open(g, { bytes }) {
    const started = performance.now();
    const id = g.open(new Uint8Array(bytes));
    const loadMs = performance.now() - started;
    if (id <= 0) return { status: id, loadMs };
    return { id, loadMs, count: g.objectCount(id), extents: g.extents(id) };
  },
  close(g, { id }) {
    g.close(id);
    return {};
  },
  role(g, { name, index }) {
    return g.layerRole(name, index);
  },
  describe(g, { id, first, count }) {
    const lines = [];
    for (let i = first; i < first + count; i++) {
      const text = g.describe(id, i);
      if (text === null) break;
      lines.push(text);
    }
    return { lines };
  },
  save(g, { id }) {
    const started = performance.now();
    const { status, bytes } = g.save(id);
    return { status, bytes, saveMs: performance.now() - started };
  },
  render(g, { id, width, height, colour, openings }) {
    const started = performance.now();
    const { status, pixels } = g.render(id, width, height, colour, openings);
    return { status, pixels, renderMs: performance.now() - started };
  },
  // Warm timings for bench/web: the least, over `batches` batches, of the
  // mean time of one load (one save) in a batch of at least `minMs`.
  time(g, { bytes, batches, minMs }) {
    const data = new Uint8Array(bytes);
    const measure = (run, after) => {
      let best = Infinity;
      for (let b = 0; b < batches; b++) {
        const kept = [];
        const started = performance.now();
        let elapsed = 0;
        do {
          kept.push(run());
          elapsed = performance.now() - started;
        } while (elapsed < minMs);
        best = Math.min(best, elapsed / kept.length);
        kept.forEach(after);
      }
      return best;
    };
    const probe = g.open(data);
    if (probe <= 0) return { status: probe };
    const loadMs = measure(() => g.open(data), (id) => g.close(id));
    // The save alone: fltSave into the in-memory file system and the bytes read back.
    const saveMs = measure(() => g.m._gwSave(probe), () => {});
    g.close(probe);
    return { loadMs, saveMs };
  },
};

self.onmessage = async (event) => {
  const { serial, op, args } = event.data;
  try {
    const g = await ready;
    const result = handlers[op](g, args);
    const transfer = [];
    for (const key of ['bytes', 'pixels']) {
      if (result[key]) transfer.push(result[key].buffer);
    }
    self.postMessage({ serial, result }, transfer);
  } catch (error) {
    self.postMessage({ serial, error: String(error && error.message ? error.message : error) });
  }
};
