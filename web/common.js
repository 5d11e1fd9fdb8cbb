// What several parts of the page do alike: a text offered as a download, bytes as base64, {0} filled in.

const REVOKE_AFTER_MS = 1000;  // a download's object URL outlives the click that started it by this much
const BASE64_CHUNK = 0x8000;   // bytes turned into characters at a time

// Offers `text` as the file `name`.
export function download(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), REVOKE_AFTER_MS);
}

export function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += BASE64_CHUNK) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_CHUNK));
  }
  return btoa(text);
}

// `text` with {0}, {1}... replaced by `values` (a mark with no value stays as it is).
export function fill_in(text, values) {
  return String(text).replace(/\{(\d+)\}/g, (whole, n) => (n < values.length ? String(values[n]) : whole));
}
