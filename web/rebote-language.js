// The page's language: chosen from the query (lang=CODE, a test hook), the player's choice kept in
// localStorage, or the browser's languages; the page's own texts in it, from the catalogs built from po/
// (rebote-texts.js, window.REBOTE_CATALOGS), and the selector that changes it.
'use strict';

const rebote_language = (() => {
  const STORAGE_KEY = 'rebote.language';
  const SOURCE = 'es';  // the language the texts are written in
  const FALLBACK = 'en';  // for a browser whose languages the game does not speak
  const catalogs = window.REBOTE_CATALOGS || { es: { name: 'Español', texts: {} } };

  function known(code) { return typeof code === 'string' && Object.prototype.hasOwnProperty.call(catalogs, code); }

  // The first of the browser's languages the game speaks, by its primary subtag ("es-AR" is es).
  function from_browser(languages) {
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

  const asked = new URLSearchParams(location.search).get('lang');
  const code = known(asked) ? asked : known(stored()) ? stored() : from_browser(navigator.languages);
  document.documentElement.lang = code;

  // The page's text for its Spanish words, in the page's language (the Spanish when it has none), with
  // {0}, {1}... replaced by `values`.
  function page_text(spanish, ...values) {
    const texts = catalogs[code] ? catalogs[code].texts : {};
    const text = Object.prototype.hasOwnProperty.call(texts, spanish) ? texts[spanish] : spanish;
    return text.replace(/\{(\d)\}/g, (whole, n) => (n < values.length ? String(values[n]) : whole));
  }

  // Fills a <select> with the languages, each by its own name; a choice is kept and the page reloads in it
  // (the game's texts are set when it starts). `failed` is told when the choice cannot be kept.
  function offer_choice(select, failed) {
    for (const [each, catalog] of Object.entries(catalogs)) {
      const option = document.createElement('option');
      option.value = each;
      option.textContent = catalog.name;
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

  return { code, source: SOURCE, page_text, offer_choice, from_browser, STORAGE_KEY };
})();
const page_text = rebote_language.page_text;
