// The viewer page: files dropped or picked are loaded by the worker, which
// holds the WebAssembly module; one file is drawn in the module's own
// colours, several are stacked in their layers' colours.

// The side of the box a picture is fitted into, as the native host's render.
const BOX = 1000;
const STACK_BACKGROUND = '#1c1c1c';

const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
let serial = 0;
const pending = new Map();
worker.onmessage = (event) => {
  const { serial: s, result, error } = event.data;
  const waiting = pending.get(s);
  pending.delete(s);
  if (error !== undefined) waiting.reject(new Error(error));
  else waiting.resolve(result);
};
worker.onerror = (event) => setStatus('the viewer could not start: ' + (event.message || 'worker failed'));

function call(op, args = {}, transfer = []) {
  return new Promise((resolve, reject) => {
    const s = ++serial;
    pending.set(s, { resolve, reject });
    worker.postMessage({ serial: s, op, args }, transfer);
  });
}

const layers = [];
let selected = null;
let unknownLayers = 0;
let busy = 0;
const $ = (id) => document.getElementById(id);
const canvas = $('board');

function setStatus(text) {
  $('status').textContent = text;
}

function statusText(status) {
  const known = {
    '0': 'not a Gerber file the module can read, or nothing in it',
    '-1': 'out of memory',
    '-5': 'the file could not be written',
    '-9': 'not Gerber text, or a mode the module does not support',
    '-13': 'invalid request',
    '-14': 'cannot open the file',
  };
  return known[String(status)] || 'status ' + status;
}

function millimetres(layer) {
  const e = layer.extents;
  const k = e.mmPerUnit || 1;
  return { minX: e.minX * k, minY: e.minY * k, maxX: e.maxX * k, maxY: e.maxY * k };
}

function fmt(v) {
  return (Math.round(v * 1000) / 1000).toString();
}

function stem(name) {
  const base = name.replace(/^.*[\\/]/, '');
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
}

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function colourCss([r, g, b, a]) {
  return `rgba(${r},${g},${b},${(a / 255).toFixed(3)})`;
}

function renderList() {
  const list = $('layers');
  list.textContent = '';
  for (const layer of layers) {
    const li = document.createElement('li');
    li.className = (layer === selected ? 'selected ' : '') + (layer.error ? 'failed' : '');
    li.dataset.name = layer.name;
    const head = document.createElement('div');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = layer.visible;
    box.disabled = !!layer.error;
    box.title = 'show this layer';
    box.onchange = () => {
      layer.visible = box.checked;
      draw();
    };
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    if (layer.colour) swatch.style.background = colourCss(layer.colour);
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = layer.name;
    name.onclick = () => select(layer);
    head.append(box, ' ', swatch, name);
    const facts = document.createElement('div');
    facts.className = 'facts';
    if (layer.error) {
      const e = document.createElement('span');
      e.className = 'error';
      e.textContent = layer.error;
      facts.append(e);
    } else if (layer.id) {
      const lines = [`${layer.role}`, `${layer.count} objects`];
      if (layer.extents) {
        const m = millimetres(layer);
        lines.push(`extents ${fmt(m.minX)}, ${fmt(m.minY)} to ${fmt(m.maxX)}, ${fmt(m.maxY)} mm` +
          ` (${fmt(m.maxX - m.minX)} x ${fmt(m.maxY - m.minY)} mm)`);
      } else {
        lines.push('no extents');
      }
      lines.push(`loaded in ${layer.loadMs.toFixed(1)} ms`);
      facts.innerHTML = lines.map((t) => `<div>${t.replace(/[<&]/g, (c) => c === '<' ? '&lt;' : '&amp;')}</div>`).join('');
      const save = document.createElement('button');
      save.textContent = 'Save as RS-274X';
      save.className = 'save-gerber';
      save.onclick = () => saveGerber(layer);
      const remove = document.createElement('button');
      remove.textContent = 'Remove';
      remove.onclick = () => removeLayer(layer);
      facts.append(save, ' ', remove);
    } else {
      facts.textContent = 'loading…';
    }
    li.append(head, facts);
    list.append(li);
  }
}

async function select(layer) {
  selected = layer;
  renderList();
  const out = $('listing');
  out.textContent = '';
  if (!layer || !layer.id) return;
  const shown = Math.min(layer.count, 2000);
  const { lines } = await call('describe', { id: layer.id, first: 0, count: shown });
  out.textContent = lines.join('\n') + (layer.count > shown ? `\n… ${layer.count - shown} more` : '');
}

async function saveGerber(layer) {
  begin();
  try {
    const { status, bytes, saveMs } = await call('save', { id: layer.id });
    layer.saveMs = saveMs;
    if (status !== 1) {
      setStatus(`${layer.name}: cannot save: ${statusText(status)}`);
      return;
    }
    download(new Blob([bytes], { type: 'application/vnd.gerber' }), stem(layer.name) + '-rs274x.gbr');
    setStatus(`${layer.name}: saved ${bytes.length} bytes in ${saveMs.toFixed(1)} ms`);
  } finally {
    end();
  }
}

async function removeLayer(layer) {
  layers.splice(layers.indexOf(layer), 1);
  if (layer.id) await call('close', { id: layer.id });
  if (selected === layer) select(null);
  renderList();
  await draw();
}

function begin() {
  busy++;
  document.body.dataset.busy = 'yes';
}

function end() {
  busy--;
  if (busy === 0) document.body.dataset.busy = 'no';
}

async function addFiles(files) {
  begin();
  try {
    const added = [];
    for (const file of files) {
      const layer = { name: file.name, id: 0, visible: true };
      layers.push(layer);
      added.push([layer, file]);
    }
    renderList();
    for (const [layer, file] of added) {
      const bytes = await file.arrayBuffer();
      const result = await call('open', { bytes }, [bytes]);
      layer.loadMs = result.loadMs;
      if (!result.id) {
        layer.error = 'not loaded: ' + statusText(result.status);
        layer.visible = false;
        continue;
      }
      Object.assign(layer, { id: result.id, count: result.count, extents: result.extents });
      const role = await call('role', { name: layer.name, index: unknownLayers });
      if (role.role === 'unknown') unknownLayers++;
      Object.assign(layer, role);
    }
    if (!selected && added.length) select(added[0][0]);
    renderList();
    await draw();
  } finally {
    end();
  }
}

// The size a drawing of w x h is fitted to in the box, as the native host chooses it.
function fitted(w, h) {
  const side = Math.max(w, h);
  if (!(side > 0) || !isFinite(side)) return [BOX, BOX];
  return [Math.max(1, Math.round((BOX * w) / side)), Math.max(1, Math.round((BOX * h) / side))];
}

async function draw() {
  const shown = layers.filter((l) => l.id && l.visible && l.extents);
  $('drop').classList.toggle('empty', shown.length === 0);
  $('save-png').disabled = shown.length === 0;
  const started = performance.now();
  const ctx = canvas.getContext('2d');
  if (shown.length === 0) {
    canvas.width = canvas.height = 0;
    canvas.dataset.mode = 'none';
    return;
  }
  if (layers.filter((l) => l.id).length === 1) {
    // One file: the module's raster as the native host renders it.
    const layer = shown[0];
    const e = layer.extents;
    const [w, h] = fitted(e.maxX - e.minX, e.maxY - e.minY);
    const { status, pixels } = await call('render', { id: layer.id, width: w, height: h, colour: 0 });
    if (status !== 1) {
      setStatus(`${layer.name}: cannot render: ${statusText(status)}`);
      return;
    }
    canvas.width = w;
    canvas.height = h;
    ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer), w, h), 0, 0);
    canvas.dataset.mode = 'module';
  } else {
    // A stack: one grid in millimetres, each layer's raster placed in it.
    const all = shown.map(millimetres);
    const u = {
      minX: Math.min(...all.map((m) => m.minX)), minY: Math.min(...all.map((m) => m.minY)),
      maxX: Math.max(...all.map((m) => m.maxX)), maxY: Math.max(...all.map((m) => m.maxY)),
    };
    const [w, h] = fitted(u.maxX - u.minX, u.maxY - u.minY);
    const scale = w / Math.max(u.maxX - u.minX, 1e-9);
    const layerCanvas = new OffscreenCanvas(w, h);
    const lctx = layerCanvas.getContext('2d');
    canvas.width = w;
    canvas.height = h;
    ctx.fillStyle = STACK_BACKGROUND;
    ctx.fillRect(0, 0, w, h);
    for (let i = 0; i < shown.length; i++) {
      const layer = shown[i];
      const m = all[i];
      const lw = Math.max(1, Math.round((m.maxX - m.minX) * scale));
      const lh = Math.max(1, Math.round((m.maxY - m.minY) * scale));
      const left = Math.round((m.minX - u.minX) * scale);
      const top = Math.round((u.maxY - m.maxY) * scale);
      const [r, g, b, a] = layer.colour;
      const colour = ((r << 24) | (g << 16) | (b << 8) | a) >>> 0;
      const { status, pixels } = await call('render', {
        id: layer.id, width: lw, height: lh, colour, openings: layer.openings,
      });
      if (status !== 1) {
        setStatus(`${layer.name}: cannot render: ${statusText(status)}`);
        continue;
      }
      lctx.clearRect(0, 0, w, h);
      if (layer.openings) {
        // A mask covers the whole board but for its openings.
        lctx.fillStyle = colourCss(layer.colour);
        lctx.fillRect(0, 0, w, h);
      }
      lctx.putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer), lw, lh), left, top);
      ctx.drawImage(layerCanvas, 0, 0);
    }
    canvas.dataset.mode = 'stack';
  }
  canvas.dataset.width = canvas.width;
  canvas.dataset.height = canvas.height;
  const count = shown.reduce((n, l) => n + l.count, 0);
  setStatus(`${shown.length} layer${shown.length > 1 ? 's' : ''}, ${count} objects, ` +
    `${canvas.width} x ${canvas.height} pixels, drawn in ${(performance.now() - started).toFixed(0)} ms`);
}

$('save-png').onclick = () => {
  const drawn = layers.filter((l) => l.id && l.visible);
  const name = drawn.length === 1 ? stem(drawn[0].name) + '.png' : 'board.png';
  canvas.toBlob((blob) => download(blob, name), 'image/png');
};

$('pick').onchange = (event) => {
  addFiles([...event.target.files]);
  event.target.value = '';
};

const zone = document.documentElement;
zone.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('drop').classList.add('over');
});
zone.addEventListener('dragleave', () => $('drop').classList.remove('over'));
zone.addEventListener('drop', (event) => {
  event.preventDefault();
  $('drop').classList.remove('over');
  const files = [...(event.dataTransfer ? event.dataTransfer.files : [])];
  if (files.length) addFiles(files);
});

document.body.dataset.busy = 'no';
// For scripts that drive the page (tests/web): the layers as loaded.
window.gerberViewer = { layers, call, draw };
