// The animation page of the render helper: loads animations from bytes the helper hands over, draws one frame
// at a time at the progress it asks for and keeps the pixels (8-bit RGBA, premultiplied, top row first) until the
// helper takes them. Every answer goes back through the web channel object "renderer".
import { PAGInit } from './libpag.esm.js';

const RGBA_8888 = 2;
const PREMULTIPLIED = 2;

let pag = null;
let file = null;
let view = null;
let pixels = null;
let host = null;

function readResource(name) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', name);
    request.responseType = 'arraybuffer';
    request.onload = () => (request.response ? resolve(request.response) : reject(new Error(name + ' is empty')));
    request.onerror = () => reject(new Error(name + ' could not be read'));
    request.send();
  });
}

function reason(error) {
  return String(error && error.message ? error.message : error);
}

function dropView() {
  if (view) {
    view.destroy();
    view = null;
  }
}

async function boot() {
  const probe = document.createElement('canvas').getContext('webgl');
  if (!probe) throw new Error('WebGL is not available');
  probe.getExtension('WEBGL_lose_context')?.loseContext();
  pag = await PAGInit({ wasmBinary: await readResource('libpag.wasm') });
}

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes.buffer;
}

// Replaces the loaded animation by the one in `base64`; answers with its size, frame rate and duration (us).
async function load(id, base64) {
  try {
    const next = await pag.PAGFile.load(bytesOf(base64));
    dropView();
    if (file) file.destroy();
    file = next;
    pixels = null;
    host.loaded(id, true, '', file.width(), file.height(), file.frameRate(), file.duration());
  } catch (error) {
    host.loaded(id, false, reason(error), 0, 0, 0, 0);
  }
}

// Draws the loaded animation at `progress` (0 to 1) into width x height pixels and keeps them for take().
async function render(id, progress, width, height) {
  try {
    if (!file) throw new Error('no animation is loaded');
    const canvas = document.getElementById('surface');
    if (!view || canvas.width !== width || canvas.height !== height) {
      dropView();
      canvas.width = width;
      canvas.height = height;
      view = await pag.PAGView.init(file, canvas, { useScale: false, firstFrame: false });
      if (!view) throw new Error('the animation view could not be made');
    }
    view.setProgress(progress);
    await view.flush();
    pixels = view.pagSurface.readPixels(RGBA_8888, PREMULTIPLIED);
    if (!pixels || pixels.length !== width * height * 4) throw new Error('the pixels could not be read');
    host.rendered(id, true, '');
  } catch (error) {
    pixels = null;
    host.rendered(id, false, reason(error));
  }
}

// The pixels of the last frame as one buffer; null when there are none.
function take() {
  if (!pixels) return null;
  const out = pixels.byteOffset === 0 && pixels.byteLength === pixels.buffer.byteLength
    ? pixels.buffer
    : pixels.buffer.slice(pixels.byteOffset, pixels.byteOffset + pixels.byteLength);
  pixels = null;
  return out;
}

window.tavixRender = { load, render, take };

new QWebChannel(qt.webChannelTransport, (channel) => {
  host = channel.objects.renderer;
  boot().then(() => host.booted(true, ''), (error) => host.booted(false, reason(error)));
});
