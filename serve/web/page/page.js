// The pack's screen in the browser: cells from the server drawn with the VGA's font and
// palette, keys sent back as the browser names them. The server does the terminal's work;
// this page only draws and listens.
"use strict";
(() => {
  const params = new URLSearchParams(location.search);
  const cellWidth = params.get("columns") === "8" ? 8 : 9;
  const aspect43 = params.get("aspect") === "4:3";
  const BLINK_HALF_MS = 266.667;   // the VGA's character blink, about 1.9 Hz
  const CURSOR_HALF_MS = 114.286;  // its cursor: 8 frames of 70 Hz on, 8 off

  const canvas = document.getElementById("screen");
  const ctx = canvas.getContext("2d", { alpha: false });
  const textAlt = document.getElementById("screen-text");
  const typing = document.getElementById("typing");

  // Font data (see the server's font_data.h): the 25-line mode's font and the 43/50-line
  // mode's, code points, palette.
  const fonts = [];
  let codePoints = null, palette = null;
  let font = null;  // the font of the screen's size: {height, top, bottom, glyphs}
  const fontReady = fetch("@FONT@").then(r => r.arrayBuffer()).then(buf => {
    const v = new DataView(buf);
    const n = v.getUint16(0, true);
    let at = 2;
    for (let f = 0; f < 2; f++) {
      const height = v.getUint8(at), top = v.getUint8(at + 1), bottom = v.getUint8(at + 2);
      at += 3;
      const size = n * height;
      const rowsAt = (start) => { const a = new Uint16Array(size); for (let i = 0; i < size; i++) a[i] = v.getUint16(start + 2 * i, true); return a; };
      const g9 = rowsAt(at), g8 = rowsAt(at + size * 2);
      at += size * 4;
      fonts.push({ height, top, bottom, glyphs: cellWidth === 9 ? g9 : g8 });
    }
    codePoints = new Uint16Array(256);
    for (let i = 0; i < 256; i++, at += 2) codePoints[i] = v.getUint16(at, true);
    palette = new Uint32Array(16);
    for (let i = 0; i < 16; i++, at += 3) palette[i] = v.getUint8(at) << 16 | v.getUint8(at + 1) << 8 | v.getUint8(at + 2);
    font = fonts[0];
  });

  // The screen: one entry a cell.
  let rows = 0, cols = 0, glyph, fg, bg, blink;
  let cursorRow = 0, cursorCol = 0, cursorShown = false;
  let image = null, pixels = null;
  let blinkOn = true, cursorOn = true;
  let ended = null;  // the text shown when the session is over
  let socket = null;

  function fontIndex(g) { return g < 0x100 ? g : g < 0x200 ? 256 + (g & 31) : 288 + (g & 15); }

  function resizeScreen(r, c) {
    rows = r; cols = c;
    const n = r * c;
    glyph = new Uint16Array(n).fill(0x20);
    fg = new Uint32Array(n).fill(palette[7]);
    bg = new Uint32Array(n).fill(palette[0]);
    blink = new Uint8Array(n);
    // Past 25 rows the VGA switches to its 8-row font: 80 x 50 is as tall as 80 x 25.
    font = fonts[r > 25 ? 1 : 0];
    canvas.width = c * cellWidth;
    canvas.height = r * font.height;
    image = ctx.createImageData(canvas.width, canvas.height);
    pixels = new Uint32Array(image.data.buffer).fill(0xFF000000);
    layout();
  }

  // ImageData is RGBA in memory: on little-endian machines that is 0xAABBGGRR a pixel.
  function abgr(rgb) { return 0xFF000000 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

  function drawCell(i) {
    const r = (i / cols) | 0, c = i % cols;
    const f = abgr(fg[i]), b = abgr(bg[i]);
    const hidden = blink[i] && !blinkOn;
    const atCursor = cursorShown && cursorOn && r === cursorRow && c === cursorCol;
    const h = font.height, base = fontIndex(glyph[i]) * h;
    let p = r * h * canvas.width + c * cellWidth;
    for (let y = 0; y < h; y++, p += canvas.width) {
      const bits = hidden ? 0 : font.glyphs[base + y];
      const solid = atCursor && y >= font.top && y <= font.bottom;
      for (let x = 0; x < cellWidth; x++) pixels[p + x] = solid || (bits & (0x8000 >> x)) ? f : b;
    }
  }

  function present() {
    ctx.putImageData(image, 0, 0);
    if (ended) drawNotice(ended);
    if (window.qpackFirstFrame === undefined) window.qpackFirstFrame = performance.now();
  }

  // The largest whole multiple of the picture that fits, the height stretched to 3/4 of the
  // width with the 4:3 option, in device pixels.
  function layout() {
    if (!canvas.width) return;
    const dpr = window.devicePixelRatio || 1;
    const box = document.getElementById("screen-box");
    const availW = box.clientWidth * dpr, availH = box.clientHeight * dpr;
    const shownH = (w) => aspect43 ? Math.round(w * 3 / 4) : w / canvas.width * canvas.height;
    let scale = 1;
    while (canvas.width * (scale + 1) <= availW && shownH(canvas.width * (scale + 1)) <= availH) scale++;
    canvas.style.width = (canvas.width * scale / dpr) + "px";
    canvas.style.height = (shownH(canvas.width * scale) / dpr) + "px";
  }
  window.addEventListener("resize", layout);

  function drawNotice(text) {
    const lines = text.split("\n");
    const LINE = 16;
    const w = Math.min(canvas.width - 16, 60 * cellWidth), h = (lines.length + 2) * LINE;
    const x = (canvas.width - w) >> 1, y = (canvas.height - h) >> 1;
    ctx.fillStyle = "#aa0000";
    ctx.fillRect(x, y, w, h);
    ctx.fillStyle = "#ffffff";
    ctx.font = "16px monospace";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    lines.forEach((l, i) => ctx.fillText(l, canvas.width / 2, y + (i + 1.5) * LINE));
  }

  // The screen's text for screen readers: the whole of it where the canvas points (read on
  // demand), and the rows whose words changed in a live region. A row that keeps changing
  // (a clock, a counter) is announced twice at most in ten seconds; shades and frames that
  // animate hold no words and are never announced.
  const news = document.getElementById("screen-news");
  let textTimer = 0, lastWords = [], changedAt = [];
  function followText() {
    if (textTimer) return;
    textTimer = setTimeout(() => {
      textTimer = 0;
      const out = [], said = [], words = [];
      for (let r = 0; r < rows; r++) {
        let line = "";
        for (let c = 0; c < cols; c++) {
          const g = glyph[r * cols + c];
          line += g < 256 ? String.fromCharCode(codePoints[g]) : " ";
        }
        line = line.trimEnd();
        out.push(line);
        words.push((line.match(/[A-Za-z0-9]+/g) || []).join(" "));
        if (words[r] && words[r] !== lastWords[r]) {
          const now = performance.now();
          changedAt[r] = (changedAt[r] || []).filter(t => now - t < 10000);
          changedAt[r].push(now);
          if (changedAt[r].length <= 2) said.push(line.trim());
        }
      }
      lastWords = words;
      const all = out.join("\n").trimEnd();
      if (textAlt.textContent !== all) textAlt.textContent = all;
      if (said.length) news.textContent = said.join("\n");
    }, 500);
  }

  function onScreen(v) {
    const flags = v.getUint8(1);
    if ((flags & 1) || v.getUint8(2) !== rows || v.getUint8(3) !== cols) resizeScreen(v.getUint8(2), v.getUint8(3));
    const oldCursor = cursorRow * cols + cursorCol;
    cursorShown = (flags & 2) !== 0;
    cursorRow = v.getUint8(4); cursorCol = v.getUint8(5);
    let at = 6;
    if (flags & 1) for (let i = 0; i < rows * cols; i++) drawCell(i);
    while (at + 4 <= v.byteLength) {
      const r = v.getUint8(at), c = v.getUint8(at + 1), n = v.getUint8(at + 2), form = v.getUint8(at + 3);
      at += 4;
      for (let k = 0; k < n; k++) {
        const i = r * cols + c + k;
        let g = v.getUint8(at++);
        if (form & 2) g |= v.getUint8(at++) << 8;
        glyph[i] = g;
        if (form & 1) {
          fg[i] = v.getUint8(at) << 16 | v.getUint8(at + 1) << 8 | v.getUint8(at + 2);
          bg[i] = v.getUint8(at + 3) << 16 | v.getUint8(at + 4) << 8 | v.getUint8(at + 5);
          blink[i] = v.getUint8(at + 6);
          at += 7;
        } else {
          const a = v.getUint8(at++);
          fg[i] = palette[a & 15]; bg[i] = palette[a >> 4 & 7]; blink[i] = a >> 7;
        }
        if (i < rows * cols) drawCell(i);
      }
    }
    if (oldCursor < rows * cols) drawCell(oldCursor);
    if (cursorRow < rows && cursorCol < cols) drawCell(cursorRow * cols + cursorCol);
    present();
    followText();
  }

  const decoder = new TextDecoder();
  function onMessage(e) {
    const v = new DataView(e.data);
    if (v.byteLength < 1) return;
    const kind = v.getUint8(0), text = () => decoder.decode(new Uint8Array(e.data, 1));
    if (kind === 1 && v.byteLength >= 6) onScreen(v);
    else if (kind === 2) document.title = text();
    else if (kind === 3) ended = text();
  }

  function blinkTick() {
    const now = performance.now();
    const b = Math.floor(now / BLINK_HALF_MS) % 2 === 0, cur = Math.floor(now / CURSOR_HALF_MS) % 2 === 0;
    if (rows && (b !== blinkOn || cur !== cursorOn)) {
      const blinkChanged = b !== blinkOn;
      blinkOn = b; cursorOn = cur;
      if (blinkChanged) for (let i = 0; i < rows * cols; i++) if (blink[i]) drawCell(i);
      if (cursorShown && cursorRow < rows && cursorCol < cols) drawCell(cursorRow * cols + cursorCol);
      present();
    }
    setTimeout(blinkTick, Math.min(BLINK_HALF_MS - now % BLINK_HALF_MS, CURSOR_HALF_MS - now % CURSOR_HALF_MS) + 1);
  }

  const encoder = new TextEncoder();
  function send(bytes) { if (socket && socket.readyState === WebSocket.OPEN) socket.send(bytes); }
  function sendKey(code, key, mods) {
    const c = encoder.encode(code), k = encoder.encode(key);
    const m = new Uint8Array(3 + c.length + k.length);
    m[0] = 1; m[1] = mods; m[2] = c.length; m.set(c, 3); m.set(k, 3 + c.length);
    send(m);
  }
  function sendText(t) {
    const b = encoder.encode(t);
    for (let at = 0; at < b.length; at += 4000) {
      const part = b.subarray(at, at + 4000), m = new Uint8Array(1 + part.length);
      m[0] = 2; m.set(part, 1); send(m);
    }
  }
  function modifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
           (e.getModifierState("NumLock") || /^[0-9.]$/.test(e.key) && e.code.startsWith("Numpad") ? 8 : 0) |
           (e.getModifierState("AltGraph") ? 16 : 0);
  }

  function fullScreen() {
    if (document.fullscreenElement) { document.exitFullscreen(); return; }
    document.documentElement.requestFullscreen().then(() => {
      // Esc, Ctrl+W and the like reach the pack while the page fills the screen.
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
    }).catch(() => {});
  }

  window.addEventListener("keydown", (e) => {
    if (e.isComposing || e.key === "Process" || e.key === "Unidentified") return;  // the text field's business
    if (ended) {
      if (e.key === "Enter" || e.key === " ") { e.preventDefault(); connect(); }
      return;
    }
    if (e.key === "Enter" && e.altKey) { e.preventDefault(); fullScreen(); return; }
    if (["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock", "ScrollLock", "OS"].includes(e.key)) return;
    e.preventDefault();  // the browser's own use of the key (F5, Ctrl+R, Backspace, ...) stays out
    sendKey(e.code, e.key, modifiers(e));
  });
  typing.addEventListener("input", () => { if (typing.value) { sendText(typing.value); typing.value = ""; } });
  canvas.addEventListener("click", () => {
    if (ended) { connect(); return; }
    if (matchMedia("(pointer: coarse)").matches) typing.focus(); else canvas.focus();
  });
  for (const b of document.querySelectorAll("#keys button")) {
    b.addEventListener("click", (e) => { e.preventDefault(); if (ended) connect(); else sendKey("", b.dataset.key, 0); });
  }

  function connect() {
    ended = null;
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/session";
    socket = new WebSocket(url, "qpack-screen");
    socket.binaryType = "arraybuffer";
    socket.onmessage = onMessage;
    socket.onclose = () => {
      if (!ended) ended = "The connection to the pack was lost.";
      ended += "\nPress Enter or click to connect again.";
      socket = null;
      if (!rows) resizeScreen(25, 80);
      present();
      textAlt.textContent = ended;
      news.textContent = ended;
    };
  }

  fontReady.then(() => { connect(); blinkTick(); canvas.focus(); });
})();
