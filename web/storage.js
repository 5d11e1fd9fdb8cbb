// The page's storage: texts kept under keys (said on the page when the browser refuses), and the lock that
// every tab of the page takes before it reads and rewrites the high scores.
import { report } from './notes.js';
import { text } from './texts.js';

const RECORDS_LOCK = 'rebote.records';
let storage_reported = false;
let release_records = null;

// The text kept under `key`, or null.
export function stored(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    if (!storage_reported) report(text('no_storage', e.message));
    storage_reported = true;
    return null;
  }
}

// Keeps `value` under `key`; false (and said on the page) when the storage refuses.
export function store(key, value) {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch (e) {
    report(text('not_kept', key, e.message));
    return false;
  }
}

// Two tabs merge their records as two runs of the program merge into its records file: each holds this lock
// from lock_records() until unlock_records().
export function lock_records() {
  if (!navigator.locks) return Promise.resolve();
  return new Promise((held) => {
    navigator.locks.request(RECORDS_LOCK, () => new Promise((release) => { release_records = release; held(); }));
  });
}

export function unlock_records() {
  if (release_records !== null) release_records();
  release_records = null;
}
