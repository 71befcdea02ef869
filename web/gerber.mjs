// The module's C API (toolkit/web/webapi.cpp) in JavaScript terms. Works on
// an instance of the WebAssembly build, in the page's worker.

export class GerberModule {
  constructor(instance) {
    this.m = instance;
  }

  heap() {
    // Views are made anew: the memory may have grown since the last call.
    return new Uint8Array(this.m.wasmMemory ? this.m.wasmMemory.buffer : this.m.HEAPU8.buffer);
  }

  // Loads a file's bytes as a vector drawing: a document id (> 0) or the
  // module's status (<= 0).
  open(bytes) {
    const size = bytes.length;
    const at = this.m._gwAlloc(size);
    if (!at) return -1;
    this.heap().set(bytes, at);
    const id = this.m._gwOpen(at, size);
    this.m._gwFree(at);
    return id;
  }

  close(id) {
    this.m._gwClose(id);
  }

  objectCount(id) {
    return this.m._gwObjectCount(id);
  }

  // { minX, minY, maxX, maxY, mmPerUnit } or null without geometry.
  extents(id) {
    const at = this.m._gwAlloc(5 * 8);
    const status = this.m._gwExtents(id, at);
    const v = new Float64Array(this.heap().buffer, at, 5).slice();
    this.m._gwFree(at);
    if (status !== 1) return null;
    return { minX: v[0], minY: v[1], maxX: v[2], maxY: v[3], mmPerUnit: v[4] };
  }

  describe(id, index) {
    let size = 4096;
    for (;;) {
      const at = this.m._gwAlloc(size);
      const length = this.m._gwDescribe(id, index, at, size);
      const text = length >= 0 ? this.m.UTF8ToString(at) : null;
      this.m._gwFree(at);
      if (length < 0 || length + 1 < size || size >= 1 << 26) return text;
      size *= 4;
    }
  }

  output() {
    const at = this.m._gwOutputData();
    const size = this.m._gwOutputSize();
    return this.heap().slice(at, at + size);
  }

  // The drawing saved as RS-274X: { status, bytes }.
  save(id) {
    const status = this.m._gwSave(id);
    return { status, bytes: status === 1 ? this.output() : null };
  }

  // Raster load into width x height RGBA pixels. colour 0 gives the module's
  // own black and red; else 0xRRGGBBAA with coverage as opacity.
  render(id, width, height, colour = 0, openings = false) {
    const status = this.m._gwRender(id, width, height, colour >>> 0, openings ? 1 : 0);
    return { status, pixels: status === 1 ? this.output() : null };
  }

  // { role, colour: [r, g, b, a], openings } by the file name's conventions.
  layerRole(name, unknownIndex) {
    const size = this.m.lengthBytesUTF8(name) + 1;
    const nameAt = this.m._gwAlloc(size);
    this.m.stringToUTF8(name, nameAt, size);
    const textAt = this.m._gwAlloc(64);
    const flagsAt = this.m._gwAlloc(4);
    const colour = this.m._gwLayerRole(nameAt, unknownIndex, textAt, 64, flagsAt) >>> 0;
    const role = this.m.UTF8ToString(textAt);
    const flags = new Int32Array(this.heap().buffer, flagsAt, 1)[0];
    this.m._gwFree(nameAt);
    this.m._gwFree(textAt);
    this.m._gwFree(flagsAt);
    return {
      role,
      colour: [colour >>> 24, (colour >>> 16) & 255, (colour >>> 8) & 255, colour & 255],
      openings: (flags & 1) !== 0,
    };
  }
}
