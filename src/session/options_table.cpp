// The table of every option and settings key: names, the form of the value, where it applies, its help line
// and manual paragraph, and how its value is taken.
#include <array>
#include <charconv>

#include "media/safe_text.h"
#include "session/options.h"
#include "texts/catalog.h"

namespace rebote {

namespace {

// Builds the refusal that the takers below return; an empty string from a taker means the value
// was accepted. A value "blur" for the filter gives "--filter takes sharp or nearest, not " and
// then the value as safe_quote writes it. The text names the option with its dashes even when the
// value came from a settings line.
std::string not_a(std::string_view option, std::string_view wanted, std::string_view value) {
  return "--" + std::string(option) + " takes " + std::string(wanted) + ", not " + safe_quote(value);
}

// A switch's value: "yes" sets it, "no" (from a settings line) clears it.
bool on(std::string_view value) { return value == "yes"; }

// The field is a template argument, so each use in the table is a function of its own with the
// same signature as the hand-written takers. It accepts whatever text it gets, an empty one too,
// so an option whose value must be checked needs its own taker.
template <std::string SessionOptions::*Field>
std::string set_text(SessionOptions& o, std::string_view v) {
  // The assignment copies the characters into the field's own string, so the options do not depend
  // on the text behind the view.
  o.*Field = v;
  return {};
}
// Only "yes" stores true. Other text stores false without an error, so telling "no" from a
// misspelt word is left to the caller.
template <bool SessionOptions::*Field>
std::string set_switch(SessionOptions& o, std::string_view v) {
  o.*Field = on(v);
  return {};
}
// A pointer to a SoundSettings member cannot be applied to SessionOptions itself, hence a variant
// that goes through o.sound.
template <bool SoundSettings::*Field>
std::string set_sound_switch(SessionOptions& o, std::string_view v) {
  o.sound.*Field = on(v);
  return {};
}
template <bool ViewSettings::*Field>
std::string set_view_switch(SessionOptions& o, std::string_view v) {
  o.view.*Field = on(v);
  return {};
}
// Gives back the same words that on() reads, so a shown switch can be taken again. Without this
// overload a bool would be promoted to int and shown as 1 or 0.
std::string shown(bool value) { return value ? "yes" : "no"; }
std::string shown(int value) { return std::to_string(value); }
// Needs a real std::string: a bare character pointer would convert to bool first and be shown as
// "yes".
std::string shown(const std::string& value) { return value; }
// With auto, one template serves fields of different types; the type of the field picks the
// overload of shown() at compile time. A field that no overload fits does not compile, so a new
// kind of setting needs a new shown().
template <auto Field>
std::string show_field(const SessionOptions& o) {
  return shown(o.*Field);
}
template <auto Field>
std::string show_sound(const SessionOptions& o) {
  return shown(o.sound.*Field);
}
template <auto Field>
std::string show_view(const SessionOptions& o) {
  return shown(o.view.*Field);
}
// For the entries that only inform: the call leaves no trace in the options, so whoever reads the
// command line has to act on the entry itself.
std::string ignore_value(SessionOptions&, std::string_view) { return {}; }

// The "0..100" in the message is plain text, as it is in the table entry, and does not follow
// MAX_VOLUME_PERCENT: a change of the limit has to be made in all of them. The scale and the
// sample rate are written the same way.
std::string take_volume(SessionOptions& o, std::string_view v) {
  return parse_int(v, 0, MAX_VOLUME_PERCENT, o.sound.volume_percent) ? "" : not_a("volume", "0..100", v);
}
// The lowest value is a choice rather than a size: the entry's help gives 0 as "as large as fits",
// so 0 must stay within the accepted range.
std::string take_scale(SessionOptions& o, std::string_view v) {
  return parse_int(v, FITTING_WINDOW_SCALE, MAX_WINDOW_SCALE, o.view.scale) ? "" : not_a("scale", "0..12", v);
}
// The match is exact, so "16:9" or "Square" is refused and the aspect set before stays. The word
// itself is stored, so a new shape must be added to this test, to the message and to the table
// entry.
std::string take_aspect(SessionOptions& o, std::string_view v) {
  if (v != "4:3" && v != "square" && v != "stretch") return not_a("aspect", "4:3, square or stretch", v);
  o.view.aspect = v;
  return {};
}
std::string take_filter(SessionOptions& o, std::string_view v) {
  if (v != "sharp" && v != "nearest") return not_a("filter", "sharp or nearest", v);
  o.view.filter = v;
  return {};
}
// Collects the codes while it looks for a match, so that a miss already has the list for its
// message. With the codes es and en, "fr" passes both and the message says "one of es, en". The
// list comes from the catalog, so a new language needs no change here.
std::string take_language(SessionOptions& o, std::string_view v) {
  std::string codes;
  for (const std::string_view code : language_codes()) {
    if (code == v) {
      o.language = v;
      return {};
    }
    codes += (codes.empty() ? "" : ", ") + std::string(code);
  }
  return not_a("language", "one of " + codes, v);
}
// Undoes an earlier no-records, so that of the two options the one taken last decides.
std::string take_records(SessionOptions& o, std::string_view v) {
  o.records_path = v;
  o.no_records = false;
  return {};
}
// The other half of the pair with take_records: "--records a" and then "--no-records" ends with no
// path and no_records set, while the reverse order ends with the path "a" and no_records clear.
std::string take_no_records(SessionOptions& o, std::string_view v) {
  o.no_records = on(v);
  // Done only for "yes"; a "no" clears the flag and leaves a path given before as it was.
  if (o.no_records) o.records_path.clear();
  return {};
}
// Shares script_path with --script, so the later of the two names the file. A --script that
// follows does not clear watch, and its file is then the one watched.
std::string take_watch(SessionOptions& o, std::string_view v) {
  o.script_path = v;
  o.watch = true;
  return {};
}
// An empty value is accepted and clears a URL taken earlier. The comparison is exact, so a scheme
// in capitals is refused.
std::string take_board(SessionOptions& o, std::string_view v) {
  if (!v.empty() && !v.starts_with("http://") && !v.starts_with("https://")) {
    return not_a("board", "an http:// or https:// URL", v);
  }
  o.board_url = v;
  return {};
}
std::string take_random_state(SessionOptions& o, std::string_view v) {
  // Parsed into a local first: for "12x" from_chars stores 12 before it stops, and that must not
  // reach the options when the value is refused.
  uint32_t state = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), state);
  // Three ways to fail: no digits at all, a number too large for 32 bits (4294967296 is reported
  // as out of range, not wrapped to 0), and text left over after the digits, as in "12x", where
  // end stops at the "x".
  if (v.empty() || error != std::errc() || end != v.data() + v.size()) return not_a("random-state", "0..4294967295", v);
  o.random_state = state;
  return {};
}
std::string take_sample_rate(SessionOptions& o, std::string_view v) {
  return parse_int(v, LOWEST_SAMPLE_RATE_HZ, HIGHEST_SAMPLE_RATE_HZ, o.sample_rate_hz)
             ? ""
             : not_a("sample-rate", "8000..192000", v);
}
// Given again, it replaces the earlier stop tick, unlike --text and --screenshot, which gather
// their values.
std::string take_ticks(SessionOptions& o, std::string_view v) {
  uint64_t tick = 0;
  if (!parse_tick(v, tick)) return not_a("ticks", "a tick number", v);
  o.stop_tick = tick;
  return {};
}
// Ticks are kept in the order given, neither sorted nor rid of duplicates; code that walks them
// must not count on rising order.
std::string take_text(SessionOptions& o, std::string_view v) {
  uint64_t tick = 0;
  if (!parse_tick(v, tick)) return not_a("text", "a tick number", v);
  o.text_ticks.push_back(tick);
  return {};
}
std::string take_screenshot(SessionOptions& o, std::string_view v) {
  // The first colon divides the value, so the file name may hold more of them: "100:a:b.png" is
  // tick 100 and the file "a:b.png".
  const size_t colon = v.find(':');
  uint64_t tick = 0;
  // The test for a missing colon has to come first. Without it "100" would pass: npos + 1 wraps to
  // 0, substr(0, npos) is the whole text and parses as a tick, and "100" would also become the
  // file name. The second test refuses an empty file name, as in "100:".
  if (colon == std::string_view::npos || colon + 1 == v.size() || !parse_tick(v.substr(0, colon), tick)) {
    return not_a("screenshot", "TICK:FILE", v);
  }
  o.screenshots.emplace_back(tick, std::string(v.substr(colon + 1)));
  return {};
}

using Scope = OptionScope;

// --help lists the options in this order, grouped by scope.
constexpr std::array OPTIONS{
    OptionEntry{"help", 'h', "", Scope::Info, "", false, "show this help and exit",
                "Show the options, the settings keys and the script key names, and exit.", ignore_value},
    OptionEntry{"version", 'V', "", Scope::Info, "", false, "show the version and exit", "Show the version and exit.",
                ignore_value},
    OptionEntry{"verify", 0, "FILE...", Scope::Info, "", false,
                "replay each game and print a JSON line of what it scored",
                "Replay each one-game replay FILE in virtual time and print one JSON line for it: the file, whether "
                "it is valid (and why not), its score, the name typed, the phases cleared, the lives left, whether "
                "the Ctrl+keypad keys were used, its length in ticks and seconds, the fingerprint of its frames and "
                "the game version. The status is 0 when every replay is valid, 1 otherwise.",
                ignore_value},
    OptionEntry{"headless", 0, "", Scope::Both, "", false, "run without a window, in virtual time",
                "Run without a window, in virtual time, as fast as the CPU allows. The run is deterministic: the "
                "same script gives identical output. It reads no settings file and writes only the files named.",
                set_switch<&SessionOptions::headless>},
    OptionEntry{"volume", 0, "0..100", Scope::Both, "volume", false, "sound volume in percent (default 100)",
                "Sound volume in percent (default 100, a comfortable level); headless, for the sound of --wav.",
                take_volume, show_sound<&SoundSettings::volume_percent>},
    OptionEntry{"mute", 0, "", Scope::Both, "mute", false, "no sound (Alt+M mutes and unmutes in the window)",
                "No sound. In the window Alt+M mutes and unmutes.", set_sound_switch<&SoundSettings::muted>,
                show_sound<&SoundSettings::muted>},
    OptionEntry{"speaker-filter", 0, "", Scope::Both, "speaker-filter", false,
                "sound as a small speaker in its case (in --wav too)",
                "Make the sound that of a small speaker in its case: the lows below about 120 Hz and the highs "
                "above about 4.3 kHz fall away. Off by default; in a headless run it shapes the sound of --wav.",
                set_sound_switch<&SoundSettings::speaker_filter>, show_sound<&SoundSettings::speaker_filter>},
    OptionEntry{"script", 0, "FILE", Scope::Both, "", false, "press the keys of a script (see the script keys)",
                "Key presses at clock ticks: lines \"TICK down|up|tap KEY\" or \"TICK type TEXT\", blank lines and "
                "\"#\" comments. Headless they are the run's input; in the window they are pressed as well as the "
                "player's (a record watched again).",
                set_text<&SessionOptions::script_path>},
    OptionEntry{"trace", 0, "FILE", Scope::Both, "", false, "write JSON lines of the screens and game frames",
                "Write JSON lines of the screens entered and of every game frame, in the window as headless: a "
                "headless replay of a --record writes the same trace.",
                set_text<&SessionOptions::trace_path>},
    OptionEntry{"records", 0, "FILE", Scope::Both, "records", false, "keep the high-score table in FILE between runs",
                "Keep the high-score table in FILE between runs. The window keeps it by default in the data "
                "folder; a headless run keeps none unless this is given. A file that is not a records file is "
                "never written over.",
                take_records, show_field<&SessionOptions::records_path>},
    OptionEntry{"no-records", 0, "", Scope::Both, "", false, "keep no high scores between runs",
                "Keep no high scores between runs: the table lasts as long as the run.", take_no_records},
    OptionEntry{"data-dir", 0, "DIR", Scope::Both, "", false, "look for the data files in DIR first",
                "Look for the data files PINCHA.BIN and TECLAINT.BIN in DIR before the other folders.",
                set_text<&SessionOptions::data_dir>},
    OptionEntry{"language", 0, "CODE", Scope::Both, "language", false,
                "the game's language: es (Spanish, headless default) or en (English)",
                "The language of every text of the game: es (Spanish, the game's own) or en (English); one more "
                "PO file in po/ adds another. A headless run is Spanish unless told; the window takes the locale "
                "(LC_ALL, LC_MESSAGES, LANG: Spanish for es*, English otherwise).",
                take_language, show_field<&SessionOptions::language>},
    OptionEntry{"scale", 0, "N", Scope::Window, "scale", false,
                "window size as a multiple of 320x240 (default 0: as large as fits)",
                "Window size as a multiple of the 320x240 picture; 0, the default, is as large as fits the screen.",
                take_scale, show_view<&ViewSettings::scale>},
    OptionEntry{"fullscreen", 0, "", Scope::Window, "fullscreen", false,
                "start in desktop fullscreen (Alt+Enter toggles)",
                "Start in desktop fullscreen (Alt+Enter toggles it).", set_view_switch<&ViewSettings::fullscreen>,
                show_view<&ViewSettings::fullscreen>},
    OptionEntry{"aspect", 0, "4:3|square|stretch", Scope::Window, "aspect", false, "the picture's shape (default 4:3)",
                "The picture's shape in the window: 4:3 as on the monitor of the day (a pixel 1.2 times as tall as "
                "wide, the default), square pixels, or the whole window.",
                take_aspect, show_view<&ViewSettings::aspect>},
    OptionEntry{"integer-scale", 0, "", Scope::Window, "integer-scale", false,
                "whole-number scaling only (5x6 keeps 4:3 exactly)",
                "Scale by whole numbers only: the largest that fit, 5 across by 6 down (and multiples) keeping the "
                "4:3 shape exactly.",
                set_view_switch<&ViewSettings::integer_scale>, show_view<&ViewSettings::integer_scale>},
    OptionEntry{"filter", 0, "sharp|nearest", Scope::Window, "filter", false,
                "sharp: whole-number blow-up, then a smooth fit (default)",
                "Sharp (the default) blows the picture up by whole numbers with hard edges, then fits it smoothly; "
                "nearest keeps hard edges all the way.",
                take_filter, show_view<&ViewSettings::filter>},
    OptionEntry{"no-vsync", 0, "", Scope::Window, "vsync", true, "do not wait for the screen's refresh",
                "Do not wait for the screen's refresh when showing a frame. The game's clock keeps its rate either "
                "way.",
                [](SessionOptions& o, std::string_view v) {
                  // The option and its settings key say opposite things. Here "yes" means that
                  // --no-vsync was given, so it stores false, while show_view prints vsync in the
                  // sense of the key. The word of a "vsync" settings line therefore has to be
                  // turned round before it is passed here; this is the one entry with true in the
                  // column after the key.
                  o.view.vsync = !on(v);
                  return std::string();
                },
                show_view<&ViewSettings::vsync>},
    OptionEntry{"record", 0, "FILE", Scope::Window, "", false,
                "write the keys pressed as a script for --headless --script",
                "Write the keys pressed, tick by tick, as a script that rebote --headless --script replays to the "
                "same trace (with the same control keys: see --default-keys).",
                set_text<&SessionOptions::record_path>},
    OptionEntry{"watch", 0, "FILE", Scope::Window, "", false,
                "watch a replay: Space pauses, Up/Down change the speed, Left/Right/Home seek",
                "Watch the replay FILE in the window: Space (or P) pauses and goes on, Up and Down (or + and -) "
                "change the speed from half to eight times, Left and Right seek ten seconds back and on, Home "
                "goes back to the start; a seek replays to its tick at once. The viewer's keys never reach the "
                "game, and nothing is kept: no high scores, keys or replays.",
                take_watch},
    OptionEntry{"board", 0, "URL", Scope::Window, "board", false,
                "send each finished game's replay to the world table at URL",
                "Send the replay of each finished game to the world table at URL (http:// or https://), asking it "
                "for a start token as each game starts; what it answers is said in the title bar. While a game is "
                "played its keys go to the table too, in small batches about once a second, so that others can "
                "watch it live. The requests run beside the game, each given up after ten seconds or when the "
                "window closes.",
                take_board, show_field<&SessionOptions::board_url>},
    OptionEntry{"daily", 0, "", Scope::Window, "", false, "play the world table's game of the day (with --board)",
                "Play the game of the day of the world table that --board names: every game of the run starts "
                "from the random state the table gives for the day (UTC), the same for everyone that day, and "
                "its replay names that state, so that the table enters it in the day's table. Without a table "
                "that answers, the run does not start.",
                set_switch<&SessionOptions::daily>},
    OptionEntry{"default-keys", 0, "", Scope::Window, "", false, "play with the default keys, not the kept ones",
                "Start with the default control keys, not those kept from an earlier redefinition.",
                set_switch<&SessionOptions::default_keys>},
    OptionEntry{"write-config", 0, "", Scope::Window, "", false, "write the current settings file and exit",
                "Write the settings in force (the settings file with the command line over it) to the settings "
                "file, with a comment for each, and exit.",
                set_switch<&SessionOptions::write_config>},
    OptionEntry{"ticks", 0, "N", Scope::Headless, "", false, "stop at clock tick N",
                "Stop the run at clock tick N (18.2 ticks a second).", take_ticks},
    OptionEntry{"text", 0, "TICK", Scope::Headless, "", false, "print the screen's text rows at that tick (repeatable)",
                "Print the screen's 25 text rows at that tick; it may be given more than once.", take_text},
    OptionEntry{"screenshot", 0, "TICK:FILE", Scope::Headless, "", false,
                "write a PNG of the screen at that tick (repeatable)",
                "Write a PNG of the screen at that tick; it may be given more than once.", take_screenshot},
    OptionEntry{"audio-log", 0, "FILE", Scope::Headless, "", false, "write a line for every sound entry played",
                "Write a line for every sound entry as it is played.", set_text<&SessionOptions::audio_log_path>},
    OptionEntry{"wav", 0, "FILE", Scope::Headless, "", false, "write the sound of the run (16-bit mono 48 kHz)",
                "Write the sound of the whole run as a 16-bit mono 48 kHz WAV file.",
                set_text<&SessionOptions::wav_path>},
    OptionEntry{"fast", 0, "", Scope::Page, "", false, "virtual time as fast as the page allows, without sound",
                "Run virtual time as fast as the page allows, without sound.", set_switch<&SessionOptions::fast>},
    OptionEntry{"sample-rate", 0, "HZ", Scope::Page, "", false, "the rate of the page's sound device",
                "The sample rate of the page's sound device, 8000 to 192000.", take_sample_rate},
    OptionEntry{"random-state", 0, "N", Scope::Page, "", false, "every game starts from random state N",
                "Every game starts from the random state N (0 to 4294967295), the game of the day of the world "
                "table that serves the page; its replay names it.",
                take_random_state},
};

}  // namespace

// The span looks into a constant table that lasts as long as the program, so callers may keep it
// and pointers to its entries.
std::span<const OptionEntry> option_table() { return OPTIONS; }

// Takes the name without its dashes and compares it whole: no abbreviations, and the one-letter
// forms such as 'h' are not looked at. The result points into the table and is not to be freed;
// nullptr means there is no such option.
const OptionEntry* find_option(std::string_view long_name) {
  for (const OptionEntry& entry : OPTIONS) {
    if (entry.name == long_name) return &entry;
  }
  return nullptr;
}

// Searches by settings key, which can differ from the option's name: "vsync" finds the no-vsync
// entry here, but find_option finds nothing for it.
const OptionEntry* find_setting(std::string_view key) {
  for (const OptionEntry& entry : OPTIONS) {
    // Options without a settings key have an empty one. Without the first test an empty key would
    // match "help", the first entry.
    if (!entry.setting.empty() && entry.setting == key) return &entry;
  }
  return nullptr;
}

}  // namespace rebote
