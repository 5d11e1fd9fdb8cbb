// The page's language: chosen from the query (lang=CODE, a test hook), the player's choice kept in
// localStorage, or the browser's languages; the page's own texts in it (texts-CODE.json, made from po/, fetched
// only for that language), and the selector that changes it.
import { fill_in } from './common.js';
import { LANGUAGE_NAMES } from './language-names.js';

export const STORAGE_KEY = 'rebote.language';
const SOURCE = 'es';    // the language the texts are written in
const FALLBACK = 'en';  // for a browser whose languages the game does not speak

function known(code) { return typeof code === 'string' && Object.prototype.hasOwnProperty.call(LANGUAGE_NAMES, code); }

// The first of the browser's languages the game speaks, by its primary subtag ("es-AR" is es).
export function from_browser(languages) {
  for (const tag of languages || []) {
    const code = String(tag).toLowerCase().split('-')[0];
    if (known(code)) return code;
  }
  return FALLBACK;
}

function stored() {
  try {
    return localStorage.getItem(STORAGE_KEY);
  } catch (e) {
    return null;  // no storage: the browser's languages decide
  }
}

async function texts_of(code) {
  if (code === SOURCE) return {};
  try {
    const answer = await fetch('texts-' + code + '.json');
    return answer.ok ? await answer.json() : {};
  } catch (e) {
    return {};  // the Spanish shows instead
  }
}

const asked = new URLSearchParams(location.search).get('lang');
export const code = known(asked) ? asked : known(stored()) ? stored() : from_browser(navigator.languages);
document.documentElement.lang = code;
const texts = await texts_of(code);

// The page's text for its Spanish words, in the page's language (the Spanish when it has none), with
// {0}, {1}... replaced by `values`.
export function page_text(spanish, ...values) {
  return fill_in(Object.prototype.hasOwnProperty.call(texts, spanish) ? texts[spanish] : spanish, values);
}

// Fills a <select> with the languages, each by its own name; a choice is kept and the page reloads in it
// (the game's texts are set when it starts). `failed` is told when the choice cannot be kept.
export function offer_choice(select, failed) {
  for (const [each, name] of Object.entries(LANGUAGE_NAMES)) {
    const option = document.createElement('option');
    option.value = each;
    option.textContent = name;
    option.selected = each === code;
    select.append(option);
  }
  select.addEventListener('change', () => {
    try {
      localStorage.setItem(STORAGE_KEY, select.value);
    } catch (e) {
      failed(e);
      return;
    }
    const query = new URLSearchParams(location.search);
    query.delete('lang');
    location.href = location.pathname + (query.toString() ? '?' + query.toString() : '');
  });
}
