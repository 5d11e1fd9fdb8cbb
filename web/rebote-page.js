// The page around the game: canvas, keys, touch buttons, gamepads, sound, storage and the test hook.
'use strict';

(function () {
  const TRACE_PATH = '/rebote-trace.jsonl';
  const SCRIPT_FOLDER = '/scripts';
  const PREFERRED_SAMPLE_RATE_HZ = 48000;
  const TOUCH_PAD = 16;             // the touch buttons count as one more gamepad
  const STICK_RANGE = 32767;
  const BAR_SHOWN_MS = 3000;        // the buttons fade this long after the pointer last moved
  const PAD_BUTTONS = [[14, 0], [15, 1], [0, 2], [9, 3], [8, 4]];  // standard mapping -> left, right, south, Start, Back

  // KeyboardEvent.code -> the key's position (USB HID usage), as the window host's scancodes are.
  const USAGE_OF_CODE = (() => {
    const table = {
      Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
      BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56,
      CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76,
      End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
      NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98,
      NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101, ControlLeft: 224, ShiftLeft: 225, AltLeft: 226,
      MetaLeft: 227, ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
    };
    for (let i = 0; i < 26; ++i) table['Key' + String.fromCharCode(65 + i)] = 4 + i;
    for (let i = 1; i <= 9; ++i) table['Digit' + i] = 29 + i;
    table.Digit0 = 39;
    for (let i = 1; i <= 10; ++i) table['F' + i] = 57 + i;
    for (let i = 1; i <= 9; ++i) table['Numpad' + i] = 88 + i;
    return table;
  })();

  const query = new URLSearchParams(location.search);
  const fast = query.get('fast') === '1';
  const canvas = document.getElementById('screen');
  const messages = document.getElementById('messages');
  const overlay = document.getElementById('overlay');

  // What a test (or a curious player) can ask of the page.
  const hook = {
    done: false,
    status: null,
    reports: [],
    started_ms: performance.now(),
    first_frame_ms: null,
    first_picture_ms: null,
    frames_shown: 0,
    audio: { kind: 'none', state: 'none', received: 0, nonsilent: 0, played: 0, dropped: 0, unheard: 0 },
    trace() {
      if (!running || !Module._web_flush_trace()) return '';
      try { return FS.readFile(TRACE_PATH, { encoding: 'utf8' }); } catch (e) { return ''; }
    },
    screen() {
      if (!running) return '';
      const size = Module._malloc(8);
      const pixels = Module._web_screen(size);
      const width = HEAP32[size >> 2], height = HEAP32[(size >> 2) + 1];
      Module._free(size);
      return base64(HEAPU8.slice(pixels, pixels + width * height * 4));
    },
    screen_size() { return [frame.width, frame.height]; },
    tick() { return running ? Module._web_tick() : 0; },
    replay() { return running ? UTF8ToString(Module._web_replay()) : ''; },
  };
  window.rebote = hook;
  let running = false;

  function base64(bytes) {
    let text = '';
    const CHUNK = 0x8000;
    for (let i = 0; i < bytes.length; i += CHUNK) text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    return btoa(text);
  }

  function report(message) {
    hook.reports.push(message);
    const line = document.createElement('div');
    line.textContent = message;
    messages.appendChild(line);
    console.warn('rebote: ' + message);
  }

  // ---- the picture: the frame blown up by whole numbers with hard edges on the canvas, which the browser then
  // fits smoothly to the 4:3 area, black bars around it ----
  const frame = { width: 320, height: 200, pixels: null };
  const source = document.createElement('canvas');
  let place = null;  // x, y, width, height in device pixels, then the blow-up's factors across and down
  let context = null;

  function lay_out() {
    if (!running) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(window.innerWidth * ratio));
    const height = Math.max(1, Math.round(window.innerHeight * ratio));
    const out = Module._malloc(24);
    Module._web_layout(width, height, frame.width, frame.height, out);
    place = Array.from(HEAP32.subarray(out >> 2, (out >> 2) + 6));
    Module._free(out);
    canvas.width = Math.max(1, frame.width * place[4]);
    canvas.height = Math.max(1, frame.height * place[5]);
    canvas.style.left = place[0] / ratio + 'px';
    canvas.style.top = place[1] / ratio + 'px';
    canvas.style.width = place[2] / ratio + 'px';
    canvas.style.height = place[3] / ratio + 'px';
    context = canvas.getContext('2d', { alpha: false });
    draw();
  }

  function draw() {
    if (!frame.pixels || !context) return;
    source.width = frame.width;
    source.height = frame.height;
    const image = new ImageData(new Uint8ClampedArray(frame.pixels.buffer), frame.width, frame.height);
    source.getContext('2d').putImageData(image, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  function show_frame(rgba, width, height) {
    const resized = width !== frame.width || height !== frame.height;
    frame.width = width;
    frame.height = height;
    frame.pixels = rgba;
    if (resized || !place) lay_out();
    else draw();
    ++hook.frames_shown;
    const now = performance.now();
    if (hook.first_frame_ms === null) hook.first_frame_ms = now;
    if (hook.first_picture_ms === null && has_picture(rgba)) hook.first_picture_ms = now;
  }

  function has_picture(rgba) {
    for (let i = 0; i < rgba.length; i += 4) if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return true;
    return false;
  }

  function toggle_fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch((e) => report(page_text('sin pantalla completa: {0}', e.message)));
  }

  // ---- sound: the program's samples, queued in an AudioWorklet (a ScriptProcessor where there is none) ----
  // One queue of sample blocks, shared by both outputs: it waits for a little in hand before it plays, and
  // drops the oldest when far too much has piled up.
  function SampleQueue() {
    const START_SAMPLES = 3600, MOST_SAMPLES = 14400, KEEP_SAMPLES = 4800;
    const blocks = [];
    let offset = 0, queued = 0, playing = false;
    this.stats = { received: 0, nonsilent: 0, played: 0, dropped: 0 };
    this.add = (block) => {
      blocks.push(block);
      queued += block.length;
      this.stats.received += block.length;
      for (let i = 0; i < block.length; ++i) if (block[i] !== 0) ++this.stats.nonsilent;
      while (queued > MOST_SAMPLES) {
        const gone = blocks.shift();
        queued -= gone.length - offset;
        this.stats.dropped += gone.length - offset;
        offset = 0;
        if (queued <= KEEP_SAMPLES) break;
      }
    };
    this.fill = (out) => {
      if (!playing && queued < START_SAMPLES) { out.fill(0); return; }
      playing = true;
      let at = 0;
      while (at < out.length && blocks.length > 0) {
        const block = blocks[0];
        const count = Math.min(out.length - at, block.length - offset);
        out.set(block.subarray(offset, offset + count), at);
        at += count;
        offset += count;
        queued -= count;
        if (offset === block.length) { blocks.shift(); offset = 0; }
      }
      this.stats.played += at;
      if (at < out.length) { out.fill(0, at); playing = false; }
    };
  }

  const WORKLET_SOURCE = SampleQueue.toString() + `
    class ReboteSpeaker extends AudioWorkletProcessor {
      constructor() {
        super();
        this.queue = new SampleQueue();
        this.frames = 0;
        this.port.onmessage = (event) => this.queue.add(event.data);
      }
      process(inputs, outputs) {
        this.queue.fill(outputs[0][0]);
        if (++this.frames % 32 === 0) this.port.postMessage(this.queue.stats);
        return true;
      }
    }
    registerProcessor('rebote-speaker', ReboteSpeaker);`;

  const sound = { context: null, gain: null, sink: null, volume: 1, muted: false };

  function start_audio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || fast) return PREFERRED_SAMPLE_RATE_HZ;
    try {
      sound.context = new Context({ sampleRate: PREFERRED_SAMPLE_RATE_HZ, latencyHint: 'interactive' });
    } catch (e) {
      sound.context = new Context();
    }
    const ctx = sound.context;
    sound.gain = ctx.createGain();
    sound.gain.connect(ctx.destination);
    ctx.onstatechange = follow_audio_state;
    if (ctx.audioWorklet && window.AudioWorkletNode) {
      const url = URL.createObjectURL(new Blob([WORKLET_SOURCE], { type: 'application/javascript' }));
      ctx.audioWorklet.addModule(url).then(() => {
        const node = new AudioWorkletNode(ctx, 'rebote-speaker', { numberOfInputs: 0, outputChannelCount: [1] });
        node.port.onmessage = (event) => Object.assign(hook.audio, event.data);
        node.connect(sound.gain);
        sound.sink = (block) => node.port.postMessage(block, [block.buffer]);
        hook.audio.kind = 'worklet';
      }).catch(() => script_processor_output());
    } else {
      script_processor_output();
    }
    follow_audio_state();
    return ctx.sampleRate;
  }

  function script_processor_output() {
    const ctx = sound.context;
    const queue = new SampleQueue();
    const node = ctx.createScriptProcessor(1024, 0, 1);
    node.onaudioprocess = (event) => {
      queue.fill(event.outputBuffer.getChannelData(0));
      Object.assign(hook.audio, queue.stats);
    };
    node.connect(sound.gain);
    sound.sink = (block) => queue.add(block);
    hook.audio.kind = 'script-processor';
  }

  function follow_audio_state() {
    hook.audio.state = sound.context ? sound.context.state : 'none';
    overlay.hidden = !sound.context || sound.context.state === 'running';
  }

  // Browsers start sound only after a gesture: any key, click or touch resumes it.
  function wake_audio() {
    if (sound.context && sound.context.state !== 'running') sound.context.resume().then(follow_audio_state, () => {});
  }

  function play_samples(samples) {
    if (!sound.sink || sound.context.state !== 'running' || document.hidden) {
      hook.audio.unheard += samples.length;  // no output yet, the tab hidden, or a fast run
      return;
    }
    const block = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) block[i] = samples[i] / 32768;
    sound.sink(block);
  }

  function set_volume(percent) {
    sound.volume = percent / 100;
    apply_volume();
  }

  function toggle_mute() {
    sound.muted = !sound.muted;
    show_mute();
    apply_volume();
  }

  function show_mute() {
    document.getElementById('mute').textContent = sound.muted ? page_text('Activar sonido') : page_text('Silenciar');
  }

  // The page's own texts in its language, and the choice of another.
  function put_texts() {
    document.getElementById('fullscreen').textContent = page_text('Pantalla completa');
    show_mute();
    document.getElementById('volume').title = page_text('Volumen');
    const replay = document.getElementById('replay');
    replay.textContent = page_text('Descargar repetición');
    replay.title = page_text('Las teclas de esta sesión como guion para rebote --headless --script');
    overlay.textContent = page_text('pulsa una tecla o haz clic para jugar');
    const games = document.getElementById('games');
    games.title = page_text('Las últimas partidas, cada una como repetición para rebote --verify, --watch o --headless --script');
    games.options[0].textContent = page_text('Descargar una partida');
    const language = document.getElementById('language');
    language.title = page_text('Idioma');
    language.addEventListener('keydown', (e) => e.preventDefault());  // the keys are the game's
    rebote_language.offer_choice(language, (e) =>
      report(page_text('No se pudo guardar {0} ({1})', rebote_language.STORAGE_KEY, e.message)));
  }

  function apply_volume() {
    if (sound.gain) sound.gain.gain.value = sound.muted ? 0 : sound.volume;
  }

  // ---- keys, gamepads and touch buttons ----
  function on_key(event, down) {
    wake_audio();
    const usage = USAGE_OF_CODE[event.code];
    if (!usage || !running || event.metaKey) return;
    event.preventDefault();
    if (down && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter' || event.code === 'KeyM')) {
      if (!event.repeat) (event.code === 'KeyM' ? toggle_mute : toggle_fullscreen)();
      Module._web_key_kept(usage);
      return;
    }
    Module._web_key(usage, down ? 1 : 0);
    if (down && [...event.key].length === 1 && !event.ctrlKey && !event.altKey) {
      Module.ccall('web_text', null, ['string'], [event.key]);
    }
  }

  function focus_lost() {
    if (running) Module._web_focus_lost();
  }

  const pads = new Map();  // index -> {buttons: [...], x}

  function poll_pads() {
    if (!running || !navigator.getGamepads) return;
    const seen = new Set();
    for (const pad of navigator.getGamepads()) {
      if (!pad) continue;
      seen.add(pad.index);
      const before = pads.get(pad.index) || { buttons: [false, false, false, false, false], x: 0 };
      const now = { buttons: before.buttons.slice(), x: Math.round((pad.axes[0] || 0) * STICK_RANGE) };
      for (const [index, button] of PAD_BUTTONS) {
        const pressed = !!(pad.buttons[index] && pad.buttons[index].pressed);
        if (pressed !== before.buttons[button]) Module._web_pad_button(pad.index, button, pressed ? 1 : 0);
        now.buttons[button] = pressed;
      }
      if (now.x !== before.x) Module._web_pad_stick(pad.index, now.x);
      pads.set(pad.index, now);
    }
    for (const index of [...pads.keys()]) {
      if (!seen.has(index)) { pads.delete(index); Module._web_pad_gone(index); }
    }
  }

  function set_up_touch() {
    const buttons = document.getElementById('touch');
    const wanted = query.get('touch') === '1' || navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
    buttons.hidden = !wanted;
    window.addEventListener('touchstart', () => { buttons.hidden = false; }, { passive: true, once: true });
    for (const button of buttons.querySelectorAll('button')) {
      const press = (down) => {
        if (!running) return;
        if (button.dataset.pad !== undefined) {
          Module._web_pad_button(TOUCH_PAD, Number(button.dataset.pad), down ? 1 : 0);
        } else {
          Module._web_key(Number(button.dataset.usage), down ? 1 : 0);
          if (down) Module.ccall('web_text', null, ['string'], [button.dataset.text]);
        }
        button.classList.toggle('held', down);
      };
      button.addEventListener('pointerdown', (event) => {
        event.preventDefault();
        wake_audio();
        button.setPointerCapture(event.pointerId);
        press(true);
      });
      for (const end of ['pointerup', 'pointercancel']) {
        button.addEventListener(end, (event) => { event.preventDefault(); if (button.classList.contains('held')) press(false); });
      }
      button.addEventListener('contextmenu', (event) => event.preventDefault());
    }
  }

  // ---- waits of the main flow ----
  // The main flow waits about `milliseconds`; while the tab is hidden, until it shows again.
  const waiting_for_visible = [];
  function pause(milliseconds) {
    return new Promise((resolve) => {
      const go = () => {
        if (document.hidden) { waiting_for_visible.push(go); return; }
        poll_pads();
        resolve();
      };
      setTimeout(go, milliseconds);
    });
  }

  const turn = new MessageChannel();
  const turn_waiting = [];
  turn.port1.onmessage = () => { const resolve = turn_waiting.shift(); if (resolve) resolve(); };
  function yield_now() {
    return new Promise((resolve) => { turn_waiting.push(resolve); turn.port2.postMessage(0); });
  }

  function on_visibility() {
    if (document.hidden) { focus_lost(); return; }
    while (waiting_for_visible.length > 0) waiting_for_visible.shift()();
  }

  // ---- storage ----
  let storage_reported = false;
  function stored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      if (!storage_reported) report(page_text('El navegador no guarda datos de esta página ({0})', e.message));
      storage_reported = true;
      return null;
    }
  }

  function store(key, text) {
    try {
      window.localStorage.setItem(key, text);
      return true;
    } catch (e) {
      report(page_text('No se pudo guardar {0} ({1})', key, e.message));
      return false;
    }
  }

  function download_replay() {
    const text = hook.replay();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    link.download = 'rebote-replay.script';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  function ended(status) {
    hook.status = status;
    hook.done = true;
    document.body.classList.add('ended');
    if (!fast) report(status === 0 ? page_text('La partida ha terminado. Recarga la página para volver a jugar.')
                         : page_text('La partida se detuvo (estado {0}).', status));
  }

  // ---- start ----
  function arguments_for(sample_rate) {
    const args = ['--sample-rate', String(sample_rate)];
    if (fast) args.push('--fast');
    if (query.get('ticks') !== null) args.push('--ticks', query.get('ticks'));
    if (query.get('volume') !== null) args.push('--volume', query.get('volume'));
    if (query.get('mute') === '1') args.push('--mute');
    if (query.get('script') !== null) args.push('--script', script_path());
    args.push('--language', rebote_language.code);
    return args;
  }

  // The script keeps its own name in the program's files, so that what is said about it names it.
  function script_path() {
    const name = query.get('script').split('/').pop().replace(/[^A-Za-z0-9._-]/g, '_');
    return SCRIPT_FOLDER + '/' + (name || 'script');
  }

  async function fetch_script() {
    const url = query.get('script');
    if (url === null) return null;
    const response = await fetch(url);
    if (!response.ok) throw new Error(page_text('no se pudo leer el guion {0}: {1}', url, response.status));
    return response.text();
  }

  function start(script_text) {
    const sample_rate = start_audio();
    window.Module = {
      arguments: arguments_for(sample_rate),
      page: { show_frame, play_samples, pause, yield_now, stored, store, report, ended,
              game_finished: (replay) => window.ReboteGames && window.ReboteGames.keep(replay),
              now: () => performance.now() },
      preRun: [() => {
        if (script_text === null) return;
        FS.mkdir(SCRIPT_FOLDER);
        FS.writeFile(script_path(), script_text);
      }],
      onRuntimeInitialized: () => { running = true; lay_out(); },
      print: (text) => console.log(text),
      printErr: (text) => { console.error(text); if (text.trim() !== '') report(text); },
      onAbort: (what) => { report(page_text('La partida se detuvo: {0}', what)); ended(1); },
    };
    const program = document.createElement('script');
    program.src = 'rebote.js';
    program.onerror = () => report(page_text('no se pudo cargar {0}', 'rebote.js'));
    document.body.appendChild(program);
  }

  window.addEventListener('keydown', (event) => on_key(event, true));
  window.addEventListener('keyup', (event) => on_key(event, false));
  window.addEventListener('blur', focus_lost);
  window.addEventListener('resize', lay_out);
  document.addEventListener('visibilitychange', on_visibility);
  for (const what of ['pointerdown', 'click']) window.addEventListener(what, wake_audio);
  document.getElementById('fullscreen').addEventListener('click', toggle_fullscreen);
  document.getElementById('mute').addEventListener('click', toggle_mute);
  document.getElementById('volume').addEventListener('input', (event) => set_volume(Number(event.target.value)));
  document.getElementById('replay').addEventListener('click', download_replay);
  for (const button of document.querySelectorAll('#bar button')) button.addEventListener('keydown', (e) => e.preventDefault());
  let bar_timer = 0;
  const show_bar = () => {
    document.body.classList.remove('still');
    clearTimeout(bar_timer);
    bar_timer = setTimeout(() => document.body.classList.add('still'), BAR_SHOWN_MS);
  };
  window.addEventListener('pointermove', show_bar);
  show_bar();
  put_texts();
  set_up_touch();
  lay_out();
  fetch_script().then(start, (error) => { report(error.message); ended(2); });
})();
