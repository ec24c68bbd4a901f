// The animation page of the render helper: loads animations from bytes the helper hands over and draws one frame at
// a time at the progress it asks for. A drawn frame goes back as one binary message on the helper's loopback socket
// (its port and token are in the page's address): the GL pixels as they are, 8-bit RGBA, premultiplied, bottom row
// first. Every other answer goes back through the web channel object "renderer".
import { PAGInit } from './libpag.esm.js';

let pag = null;
let file = null;
let view = null;
let viewSize = '';
let gl = null;
let frame = null;
let host = null;
let socket = null;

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
  viewSize = '';
  gl = null;
  frame = null;
}

// The frame socket: the helper's address, from this page's own address (#port/token).
function openSocket() {
  const [port, token] = location.hash.slice(1).split('/');
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${Number(port)}/${token}`);
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => resolve(ws);
    ws.onerror = () => reject(new Error('the frame socket could not be opened'));
    ws.onclose = () => host && host.socketClosed();
  });
}

async function boot() {
  const probe = document.createElement('canvas').getContext('webgl');
  if (!probe) throw new Error('WebGL is not available');
  probe.getExtension('WEBGL_lose_context')?.loseContext();
  socket = await openSocket();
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
    host.loaded(id, true, '', file.width(), file.height(), file.frameRate(), file.duration());
  } catch (error) {
    host.loaded(id, false, reason(error), 0, 0, 0, 0);
  }
}

// Draws the loaded animation at `progress` (0 to 1) into width x height pixels and sends them on the socket. The
// surface is an off-screen canvas: nothing is composited on screen.
async function render(id, progress, width, height) {
  try {
    if (!file) throw new Error('no animation is loaded');
    // The view is made for one frame size: another size needs a view of its own.
    if (!view || viewSize !== `${width}x${height}`) {
      dropView();
      const canvas = new OffscreenCanvas(width, height);
      view = await pag.PAGView.init(file, canvas, { useScale: false, firstFrame: false });
      if (!view) throw new Error('the animation view could not be made');
      viewSize = `${width}x${height}`;
      gl = canvas.getContext('webgl');
      frame = new Uint8Array(width * height * 4);
    }
    view.setProgress(progress);
    await view.flush();
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, frame);
    if (gl.getError() !== gl.NO_ERROR) throw new Error('the pixels could not be read');
    socket.send(frame);
  } catch (error) {
    host.rendered(id, false, reason(error));
  }
}

window.tavixRender = { load, render };

new QWebChannel(qt.webChannelTransport, (channel) => {
  host = channel.objects.renderer;
  boot().then(() => host.booted(true, ''), (error) => host.booted(false, reason(error)));
});
