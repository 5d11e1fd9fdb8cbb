// The program's sound: its samples queued in an AudioWorklet (a ScriptProcessor where there is none), the
// volume and the mute; browsers start sound only after a gesture, which the overlay asks for.
const PREFERRED_SAMPLE_RATE_HZ = 48000;
const SAMPLE_SCALE = 32768;              // a 16-bit sample to -1..1
const SCRIPT_PROCESSOR_FRAMES = 1024;
const STATS_EVERY_BLOCKS = 32;           // the worklet says how it plays once every this many blocks

// How the output plays, for the test hook: its kind, its state and the queue's figures.
export const audio = { kind: 'none', state: 'none', received: 0, nonsilent: 0, played: 0, dropped: 0, unheard: 0,
                       underruns: 0, cushion: 0 };
const sound = { context: null, gain: null, sink: null, volume: 1, muted: false };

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

// The queue goes to the worklet by its source, under its own name whatever a minifier named it here.
const WORKLET_SOURCE = 'const SampleQueue = ' + SampleQueue.toString() + `;
  class ReboteSpeaker extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SampleQueue(sampleRate);
      this.blocks = 0;
      this.port.onmessage = (event) => this.queue.add(event.data);
    }
    process(inputs, outputs) {
      this.queue.fill(outputs[0][0]);
      if (++this.blocks % ${STATS_EVERY_BLOCKS} === 0) this.port.postMessage(this.queue.stats);
      return true;
    }
  }
  registerProcessor('rebote-speaker', ReboteSpeaker);`;

// Opens the output (none in a fast run, or without Web Audio); returns the sample rate the program renders at.
export function start_audio(fast) {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context || fast) return PREFERRED_SAMPLE_RATE_HZ;
  if (sound.context) return sound.context.sampleRate;  // a run again plays through the output already open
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
      node.port.onmessage = (event) => Object.assign(audio, event.data);
      node.connect(sound.gain);
      sound.sink = (block) => node.port.postMessage(block, [block.buffer]);
      audio.kind = 'worklet';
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
  const node = ctx.createScriptProcessor(SCRIPT_PROCESSOR_FRAMES, 0, 1);
  node.onaudioprocess = (event) => {
    queue.fill(event.outputBuffer.getChannelData(0));
    Object.assign(audio, queue.stats);
  };
  node.connect(sound.gain);
  sound.sink = (block) => queue.add(block);
  audio.kind = 'script-processor';
}

function follow_audio_state() {
  audio.state = sound.context ? sound.context.state : 'none';
  document.getElementById('overlay').hidden = !sound.context || sound.context.state === 'running';
}

// Any key, click or touch resumes the sound.
export function wake_audio() {
  if (sound.context && sound.context.state !== 'running') sound.context.resume().then(follow_audio_state, () => {});
}

// The program's samples (a view of its memory, read at once).
export function play_samples(samples) {
  if (!sound.sink || sound.context.state !== 'running' || document.hidden) {
    audio.unheard += samples.length;  // no output yet, the tab hidden, or a fast run
    return;
  }
  const block = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; ++i) block[i] = samples[i] / SAMPLE_SCALE;
  sound.sink(block);
}

export function set_volume(percent) {
  sound.volume = percent / 100;
  apply_volume();
}

// Returns whether the sound is muted now.
export function toggle_mute() {
  sound.muted = !sound.muted;
  apply_volume();
  return sound.muted;
}

function apply_volume() {
  if (sound.gain) sound.gain.gain.value = sound.muted ? 0 : sound.volume;
}
