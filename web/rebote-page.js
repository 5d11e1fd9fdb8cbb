// The page around the game: canvas, keys, touch buttons, gamepads, sound, storage, offline use and the test hook.
'use strict';

(function () {
  const TRACE_PATH = '/rebote-trace.jsonl';
  const SCRIPT_FOLDER = '/scripts';
  const PREFERRED_SAMPLE_RATE_HZ = 48000;
  const TOUCH_PAD = 16;             // the touch buttons count as one more gamepad
  const STICK_RANGE = 32767;
  const NOTE_SHOWN_MS = 2500;        // a note beside the picture (muted, paused) stays this long
  const INPUT_NAMES = ['play', 'menu', 'key', 'text'];  // what the program waits for, as web_input_state gives it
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
  const watched_url = query.get('watch');  // a replay to watch, with the viewer's controls
  const watching = watched_url !== null;
  const canvas = document.getElementById('screen');
  const messages = document.getElementById('messages');
  const overlay = document.getElementById('overlay');
  const note = document.getElementById('note');
  rebote_apply_texts(document);  // in the language rebote-language.js chose

  // What a test (or a curious player) can ask of the page.
  const hook = {
    done: false,
    status: null,
    reports: [],
    started_ms: performance.now(),
    first_frame_ms: null,
    first_picture_ms: null,
    frames_shown: 0,
    audio: { kind: 'none', state: 'none', received: 0, nonsilent: 0, played: 0, dropped: 0, unheard: 0,
             underruns: 0, cushion: 0 },
    frame_delays_ms: [],  // how long after its tick was due each picture reached the canvas, the last ones
    input: 'play',        // what the page offers: 'play', 'menu', 'key' or 'text'
    paused: false,        // the game is held in its pause (said beside the picture)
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
    // A replay watched: whether it is, paused, its speed, where it stands and how long it runs, in ticks.
    watching: { on: watching, paused: false, speed: 1, tick: 0, length: 0, seek_to: null },
    // Watches the replay at `url` (a data: URL too): the page again, playing it.
    watch(url) {
      const next = new URL(location.href);
      next.search = '';
      next.searchParams.set('watch', url);
      location.assign(next.toString());
    },
    // A replay watched goes at once to `tick`, as the scrub bar does.
    seek(tick) { if (running && watching) Module._web_watch_seek(Math.max(0, Math.round(tick))); },
    // Ticks whose picture never reached the page and wall time given up far behind, in live play.
    pacing() {
      if (!running) return { skipped_ticks: 0, lost_ms: 0 };
      const out = Module._malloc(16);
      Module._web_pacing(out);
      const [skipped, lost] = HEAPF64.subarray(out >> 3, (out >> 3) + 2);
      Module._free(out);
      return { skipped_ticks: skipped, lost_ms: lost };
    },
  };
  window.rebote = hook;
  let running = false;

  function base64(bytes) {
    let text = '';
    const CHUNK = 0x8000;
    for (let i = 0; i < bytes.length; i += CHUNK) text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    return btoa(text);
  }

  // A note beside the picture for a moment (`lasting`: until the next one).
  function show_note(text, lasting) {
    note.textContent = text;
    note.classList.add('shown');
    clearTimeout(show_note.timer);
    if (!lasting) show_note.timer = setTimeout(() => note.classList.remove('shown'), NOTE_SHOWN_MS);
  }

  function report(message) {
    hook.reports.push(message);
    const line = document.createElement('div');
    line.textContent = message;
    messages.appendChild(line);
    console.warn('rebote: ' + message);
  }

  // ---- the picture and the buttons: the frame blown up by whole numbers with hard edges on the canvas, which
  // the browser then fits smoothly to its 4:3 place, the bar and the touch buttons in the room it leaves ----
  const frame = { width: 320, height: 200, pixels: null };
  const source = document.createElement('canvas');
  let place = null;  // the blow-up's factors across and down
  let context = null;
  let touch_wanted = false;

  function place_element(element, box) {
    element.style.left = box.x + 'px';
    element.style.top = box.y + 'px';
    if (box.width !== undefined) {
      element.style.width = box.width + 'px';
      element.style.height = box.height + 'px';
    }
  }

  function lay_out() {
    const watch_room = watching ? document.getElementById('watch-bar').offsetHeight : 0;  // the bar below all
    const layout = REBOTE_LAYOUT.lay_out(window.innerWidth, window.innerHeight - watch_room, touch_wanted);
    const bar = document.getElementById('bar');
    bar.classList.toggle('vertical', layout.bar.vertical);
    place_element(bar, layout.bar);
    place_element(note, layout.note);
    place_touch_buttons(layout);
    place_element(canvas, layout.picture);
    if (!running) return;
    const ratio = window.devicePixelRatio || 1;
    const out = Module._malloc(24);
    Module._web_layout(Math.max(1, Math.round(layout.picture.width * ratio)),
                       Math.max(1, Math.round(layout.picture.height * ratio)), frame.width, frame.height, out);
    place = Array.from(HEAP32.subarray(out >> 2, (out >> 2) + 6)).slice(4);
    Module._free(out);
    canvas.width = Math.max(1, frame.width * place[0]);
    canvas.height = Math.max(1, frame.height * place[1]);
    context = canvas.getContext('2d', { alpha: false });
    draw();
  }

  // The touch buttons of what the program waits for, each in its place; the others hidden.
  function place_touch_buttons(layout) {
    const buttons = document.getElementById('touch');
    buttons.hidden = !touch_wanted;
    if (!touch_wanted) return;
    const places = REBOTE_LAYOUT.touch_places(layout, hook.input);
    for (const element of buttons.children) {
      const box = places[element.id];
      element.hidden = !box;
      if (box) place_element(element, box);
    }
  }

  // What the program waits for, asked at every frame: the touch buttons follow it.
  function follow_input() {
    if (!running) return;
    if (watching) { follow_watch(); return; }
    const paused = Module._web_paused() === 1;
    if (paused !== hook.paused) {
      hook.paused = paused;
      show_note(rebote_text(paused ? 'paused' : 'playing'), paused);
    }
    const input = INPUT_NAMES[Module._web_input_state()] || 'play';
    if (input === hook.input) return;
    const was = hook.input;
    hook.input = input;
    if (input === 'text') {
      typing.begin();
      if (touch_wanted) document.getElementById('name-field').focus();
    } else if (was === 'text') {
      document.getElementById('name-field').blur();
    }
    lay_out();
  }

  // ---- watching a replay: the controls follow where it stands; a drag on the scrub bar seeks ----
  const watch_bar = document.getElementById('watch-bar');
  const scrub = document.getElementById('watch-scrub');
  let scrubbing = false;

  // The replay's length: the tick of its last key.
  function replay_length(text) {
    let last = 0;
    for (const line of text.split('\n')) {
      const tick = /^\s*(\d+)\s/.exec(line);
      if (tick) last = Math.max(last, Number(tick[1]));
    }
    return last;
  }

  function seconds_shown(ticks) {
    const seconds = Math.floor(ticks / 18.2);
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  function follow_watch() {
    const out = Module._malloc(32);
    Module._web_watch_state(out);
    const [, paused, speed, seek_to] = HEAPF64.subarray(out >> 3, (out >> 3) + 4);
    Module._free(out);
    const state = hook.watching;
    const was = { paused: state.paused, speed: state.speed };
    Object.assign(state, { paused: paused === 1, speed, tick: Module._web_tick(), seek_to: seek_to < 0 ? null : seek_to });
    if (was.paused !== state.paused || was.speed !== state.speed) {
      show_note(rebote_text(state.paused ? 'watch_paused' : 'watch_speed', speed), state.paused);
    }
    const pause = document.getElementById('watch-pause');
    pause.textContent = state.paused ? '\u25B6' : '\u275A\u275A';
    pause.dataset.title = state.paused ? 'watch_play' : 'watch_pause';
    rebote_apply_texts(watch_bar);
    document.getElementById('watch-speed').value = String(speed);
    const at = state.seek_to !== null ? state.seek_to : state.tick;
    if (!scrubbing) scrub.value = String(Math.min(at, state.length));
    document.getElementById('watch-time').textContent =
        seconds_shown(at) + ' / ' + seconds_shown(state.length);
  }

  // The controls speak through the viewer's keys, as the window's do: the speed by steps.
  const WATCH_USAGE = { pause: 44, faster: 82, slower: 81 };
  function set_up_watching(text) {
    watch_bar.hidden = false;
    document.body.classList.add('watching');
    hook.watching.length = replay_length(text);
    scrub.max = String(Math.max(1, hook.watching.length));
    const press = (usage) => { if (running) Module._web_key(usage, 1); };
    document.getElementById('watch-pause').addEventListener('click', () => press(WATCH_USAGE.pause));
    document.getElementById('watch-speed').addEventListener('change', (event) => {
      const wanted = Number(event.target.value);
      for (let i = 0; i < 8 && running && hook.watching.speed !== wanted; ++i) {
        press(hook.watching.speed < wanted ? WATCH_USAGE.faster : WATCH_USAGE.slower);
        follow_watch();
      }
    });
    scrub.addEventListener('input', () => { scrubbing = true; hook.seek(Number(scrub.value)); });
    scrub.addEventListener('change', () => { scrubbing = false; });
    // The speed list and the scrub bar take their own keys; the button leaves them to the viewer's shortcuts.
    for (const control of watch_bar.querySelectorAll('select, input')) {
      control.addEventListener('keydown', (event) => event.stopPropagation());
    }
    document.getElementById('watch-pause').addEventListener('keydown', (event) => event.preventDefault());
    lay_out();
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

  const MOST_DELAYS_KEPT = 600;
  function show_frame(rgba, width, height, due_ms) {
    const resized = width !== frame.width || height !== frame.height;
    frame.width = width;
    frame.height = height;
    frame.pixels = rgba;
    if (resized || !place) lay_out();
    else draw();
    ++hook.frames_shown;
    const now = performance.now();
    if (due_ms > 0) {
      hook.frame_delays_ms.push(now - due_ms);
      if (hook.frame_delays_ms.length > MOST_DELAYS_KEPT) hook.frame_delays_ms.shift();
    }
    if (hook.first_frame_ms === null) hook.first_frame_ms = now;
    if (hook.first_picture_ms === null && has_picture(rgba)) {
      hook.first_picture_ms = now;
      keep_for_offline();
    }
  }

  // Kept for play without a network, where the browser allows it (not on file: pages); asked once the title is
  // up, so that the copy's downloads do not slow the start.
  function keep_for_offline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext || fast) return;
    navigator.serviceWorker.register('service-worker.js').catch((e) => console.warn('rebote: no offline copy: ' + e.message));
  }

  function has_picture(rgba) {
    for (let i = 0; i < rgba.length; i += 4) if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return true;
    return false;
  }

  function toggle_fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch((e) => report(rebote_text('no_fullscreen', e.message)));
  }

  // ---- sound: the program's samples, queued in an AudioWorklet (a ScriptProcessor where there is none) ----
  // One queue of sample blocks, shared by both outputs: it waits for a cushion of sound in hand before it plays,
  // and drops the oldest when far too much has piled up. Each time it runs dry while playing (the page's turns
  // came too late) the cushion grows, up to a most.
  function SampleQueue(sample_rate) {
    const START_SECONDS = 0.15, MOST_CUSHION_SECONDS = 0.6, GROWTH = 2;
    const PILED_UP_SECONDS = 0.3;  // beyond the cushion, what piles up more than this is dropped
    let cushion = Math.round(START_SECONDS * sample_rate);
    const most_cushion = Math.round(MOST_CUSHION_SECONDS * sample_rate);
    const piled_up = Math.round(PILED_UP_SECONDS * sample_rate);
    const blocks = [];
    let offset = 0, queued = 0, playing = false;
    this.stats = { received: 0, nonsilent: 0, played: 0, dropped: 0, underruns: 0, cushion: cushion / sample_rate };
    this.add = (block) => {
      blocks.push(block);
      queued += block.length;
      this.stats.received += block.length;
      for (let i = 0; i < block.length; ++i) if (block[i] !== 0) ++this.stats.nonsilent;
      while (queued > cushion + piled_up && blocks.length > 1) {
        const gone = blocks.shift();
        queued -= gone.length - offset;
        this.stats.dropped += gone.length - offset;
        offset = 0;
      }
    };
    this.fill = (out) => {
      if (!playing && queued < cushion) { out.fill(0); return; }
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
      if (at < out.length) {
        out.fill(0, at);
        playing = false;
        ++this.stats.underruns;
        cushion = Math.min(most_cushion, Math.round(cushion * GROWTH));
        this.stats.cushion = cushion / sample_rate;
      }
    };
  }

  const WORKLET_SOURCE = SampleQueue.toString() + `
    class ReboteSpeaker extends AudioWorkletProcessor {
      constructor() {
        super();
        this.queue = new SampleQueue(sampleRate);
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
    const queue = new SampleQueue(ctx.sampleRate);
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
    const button = document.getElementById('mute');
    button.dataset.title = sound.muted ? 'unmute' : 'mute';
    button.textContent = sound.muted ? '\u266A\u0338' : '\u266A';
    rebote_apply_texts(button.parentElement);
    show_note(rebote_text(sound.muted ? 'muted' : 'unmuted'));
    apply_volume();
  }

  // The choice of another language, in the help panel (whose keys are its own); the page reloads in it.
  function offer_languages() {
    rebote_language.offer_choice(document.getElementById('language'),
                                 (e) => report(rebote_text('not_kept', rebote_language.STORAGE_KEY, e.message)));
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
    if (watching && !(down && event.altKey)) {  // the viewer's keys: pause, speed and seeking, none to the game
      if (down && !event.repeat) Module._web_key(usage, 1);
      return;
    }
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

  const game_keys = {
    key: (usage, down) => { if (running) Module._web_key(usage, down ? 1 : 0); },
    text: (character) => { if (running) Module.ccall('web_text', null, ['string'], [character]); },
  };
  const typing = REBOTE_TYPING.attach(document.getElementById('name-field'), document.getElementById('name-done'),
                                      game_keys);

  function set_up_touch() {
    touch_wanted = query.get('touch') === '1' || navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
    window.addEventListener('touchstart', () => {
      if (!touch_wanted) { touch_wanted = true; lay_out(); }
    }, { passive: true, once: true });
    for (const button of document.querySelectorAll('#touch button[data-pad], #touch button[data-usage]')) {
      const press = (down) => {
        if (!running) return;
        if (button.dataset.pad !== undefined) {
          Module._web_pad_button(TOUCH_PAD, Number(button.dataset.pad), down ? 1 : 0);
        } else {
          game_keys.key(Number(button.dataset.usage), down);
          if (down) game_keys.text(button.dataset.char);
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

  // ---- help: the controls, the volume and the replay ----
  function set_up_help() {
    const help = document.getElementById('help');
    const open = (shown) => {
      help.hidden = !shown;
      if (shown) document.getElementById('help-close').focus();
      else document.getElementById('help-open').focus();
    };
    document.getElementById('help-open').addEventListener('click', () => open(help.hidden));
    document.getElementById('help-close').addEventListener('click', () => open(false));
    help.addEventListener('keydown', (event) => {
      event.stopPropagation();  // keys in the panel are the panel's; Esc closes it
      if (event.key === 'Escape') open(false);
    });
    help.addEventListener('keyup', (event) => event.stopPropagation());
  }

  // ---- waits of the main flow ----
  // The main flow waits for the next animation frame; while the tab is hidden, until it shows again. Gamepads
  // and what the program waits for are looked at then.
  // The main flow sleeps on a timer until about a frame before `due_ms` (the next clock tick, when the program
  // has something new), then takes the first animation frame from then on: it wakes about once a tick, each
  // tick's picture shown at the first frame after it is due, and the browser draws no frames for nothing.
  const EARLY_FRAME_MS = 1;
  const FRAME_MS = 17;
  const waiting_for_visible = [];
  function next_frame(due_ms) {
    return new Promise((resolve) => {
      const go = () => {
        if (document.hidden) { waiting_for_visible.push(go); return; }
        if (performance.now() < due_ms - EARLY_FRAME_MS) { requestAnimationFrame(go); return; }
        poll_pads();
        follow_input();
        resolve();
      };
      const sleep_ms = due_ms - FRAME_MS - performance.now();
      if (sleep_ms > 0) setTimeout(() => requestAnimationFrame(go), sleep_ms);
      else requestAnimationFrame(go);
    });
  }

  const turn = new MessageChannel();
  const turn_waiting = [];
  turn.port1.onmessage = () => {
    follow_input();
    const resolve = turn_waiting.shift();
    if (resolve) resolve();
  };
  function yield_now() {
    return new Promise((resolve) => { turn_waiting.push(resolve); turn.port2.postMessage(0); });
  }

  function on_visibility() {
    if (document.hidden) { focus_lost(); return; }
    while (waiting_for_visible.length > 0) requestAnimationFrame(waiting_for_visible.shift());
  }

  // ---- storage ----
  let storage_reported = false;
  function stored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      if (!storage_reported) report(rebote_text('no_storage', e.message));
      storage_reported = true;
      return null;
    }
  }

  function store(key, text) {
    try {
      window.localStorage.setItem(key, text);
      return true;
    } catch (e) {
      report(rebote_text('not_kept', key, e.message));
      return false;
    }
  }

  // ---- the stored high scores' lock ----
  // Every tab of the page takes the same Web Lock before it reads and rewrites rebote.records, so that two
  // tabs merge their records as two runs of the program merge into its records file.
  const RECORDS_LOCK = 'rebote.records';
  let release_records = null;
  function lock_records() {
    if (!navigator.locks) return Promise.resolve();
    return new Promise((held) => {
      navigator.locks.request(RECORDS_LOCK, () => new Promise((release) => { release_records = release; held(); }));
    });
  }
  function unlock_records() {
    if (release_records !== null) release_records();
    release_records = null;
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
    if (!fast) report(status === 0 ? rebote_text('ended') : rebote_text('stopped', status));
  }

  // ---- start ----
  function arguments_for(sample_rate) {
    const args = ['--sample-rate', String(sample_rate)];
    if (fast) args.push('--fast');
    if (query.get('ticks') !== null) args.push('--ticks', query.get('ticks'));
    if (query.get('volume') !== null) args.push('--volume', query.get('volume'));
    if (query.get('mute') === '1') args.push('--mute');
    if (watching) args.push('--watch', script_path());
    else if (query.get('script') !== null) args.push('--script', script_path());
    args.push('--language', rebote_language.code);
    return args;
  }

  function script_url() { return watching ? watched_url : query.get('script'); }

  // The script keeps its own name in the program's files, so that what is said about it names it; one handed
  // over in the page's address (a chosen file, a kept game) is the replay.
  function script_path() {
    const url = script_url();
    const name = /^(data|blob):/.test(url) ? 'replay' : url.split('/').pop().replace(/[^A-Za-z0-9._-]/g, '_');
    return SCRIPT_FOLDER + '/' + (name || 'script');
  }

  // The script's bytes as they are (no decoding), so that what the program says of them matches the file.
  async function fetch_script() {
    const url = script_url();
    if (url === null) return null;
    if (url === '') throw new Error(rebote_text(watching ? 'no_replay_named' : 'no_script_named'));
    const response = await fetch(url);
    if (!response.ok) throw new Error(rebote_text('no_script', url, response.status));
    return new Uint8Array(await response.arrayBuffer());
  }

  function start(script_text) {
    if (watching) set_up_watching(new TextDecoder().decode(script_text));
    const sample_rate = start_audio();
    window.Module = {
      arguments: arguments_for(sample_rate),
      page: { show_frame, play_samples, next_frame, yield_now, stored, store, report, ended, lock_records, unlock_records,
              game_started: () => window.ReboteGames && window.ReboteGames.started(),
              game_finished: (replay) => {
                if (window.ReboteGames) window.ReboteGames.keep(replay);
                if (window.rebote_world) window.rebote_world.game_finished(replay);
              },
              now: () => performance.now() },
      preRun: [() => {
        if (script_text === null) return;
        FS.mkdir(SCRIPT_FOLDER);
        FS.writeFile(script_path(), script_text);
      }],
      onRuntimeInitialized: () => { running = true; lay_out(); },
      print: (text) => console.log(text),
      printErr: (text) => { console.error(text); if (text.trim() !== '') report(text); },
      onAbort: (what) => { report(rebote_text('stopped_by', what)); ended(1); },
    };
    const program = document.createElement('script');
    program.src = 'rebote.js';
    program.onerror = () => report(rebote_text('no_program'));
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
  set_up_touch();
  set_up_help();
  offer_languages();
  document.getElementById('watch-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => hook.watch(reader.result);
    reader.onerror = () => report(rebote_text('no_replay_read', file.name));
    reader.readAsDataURL(file);
  });
  lay_out();
  fetch_script().then(start, (error) => { report(error.message); ended(2); });
})();
