// The game's keyboard routine: the key-state table, its handler, its mailboxes and the wait for a key.
#include "lowlevel/keyboard_routine.h"

#include <cstring>

#include "platform/machine.h"

namespace rebote {

namespace {

// How a connection is written in the saved-connection bytes: the handler's
// own address, or zero for the system's keyboard service.
constexpr uint16_t HANDLER_SEGMENT = WORK_SEGMENT_PARAGRAPH;
constexpr int TYPE_AHEAD_FLUSH_READS = 20;

}  // namespace

namespace {

constexpr int TABLE_WORD_BYTES = sizeof(uint64_t);
static_assert(KEY_TABLE_KEYS % TABLE_WORD_BYTES == 0 && KEY_TABLE_OFFSET + KEY_TABLE_KEYS <= WORK_SEGMENT_BYTES);

// The lowest scan code the key table marks held, NO_KEY_HELD when none: the table read a word of eight keys at a
// time, the word with a key in it byte by byte.
uint8_t lowest_key_held(const uint8_t* table) {
  for (int word_at = 0; word_at < KEY_TABLE_KEYS; word_at += TABLE_WORD_BYTES) {
    uint64_t word = 0;
    std::memcpy(&word, table + word_at, sizeof word);
    if (word == 0) continue;
    for (int k = word_at;; ++k) {
      if (table[k] != 0) return static_cast<uint8_t>(k);
    }
  }
  return NO_KEY_HELD;
}

}  // namespace

void KeyboardRoutine::TECLADO(int16_t code) {
  switch (code & 0xFF) {
    case 0: remove(); break;
    case 1: install(); break;
    case 2: {
      machine_.poll();
      machine_.memory.work[MAILBOX_LOWEST_KEY] = lowest_key_held(&machine_.memory.work[KEY_TABLE_OFFSET]);
      break;
    }
    case 3: clear_table(); break;
    case 4: {
      machine_.poll();
      uint8_t count = 0;
      for (int k = 0; k < KEY_TABLE_KEYS; ++k) count += machine_.memory.work[KEY_TABLE_OFFSET + k] != 0;
      machine_.memory.work[MAILBOX_KEY_COUNT] = count;
      break;
    }
    default: break;
  }
}

void KeyboardRoutine::WAIT_KEY() {
  do {
    TECLADO(2);
  } while (machine_.PEEK(MAILBOX_LOWEST_KEY) != NO_KEY_HELD);
  // Puts back the connection saved by the last install for as long as READ_KEY is used; TECLADO(1)
  // then connects the handler again and clears the table.
  TECLADO(0);
  for (int i = 0; i < TYPE_AHEAD_FLUSH_READS; ++i) machine_.READ_KEY();
  while (machine_.READ_KEY().empty()) {
  }
  TECLADO(1);
}

void KeyboardRoutine::install() {
  auto& work = machine_.memory.work;
  // Read before connect() below changes it. Installing twice in a row therefore saves the
  // handler's own address, and a later remove() keeps the handler connected.
  const bool handler_connected = machine_.keyboard().connected() == this;
  const uint16_t offset = handler_connected ? HANDLER_OFFSET : 0;
  const uint16_t segment = handler_connected ? HANDLER_SEGMENT : 0;
  // Low byte first, as work_word() reads it back in remove(): FE00h is stored as 00h, FEh.
  work[SAVED_CONNECTION] = static_cast<uint8_t>(offset);
  work[SAVED_CONNECTION + 1] = static_cast<uint8_t>(offset >> 8);
  work[SAVED_CONNECTION + 2] = static_cast<uint8_t>(segment);
  work[SAVED_CONNECTION + 3] = static_cast<uint8_t>(segment >> 8);
  machine_.keyboard().connect(this);
  clear_table();
}

void KeyboardRoutine::remove() {
  const auto& memory = machine_.memory;
  const bool to_handler =
      memory.work_word(SAVED_CONNECTION) == HANDLER_OFFSET && memory.work_word(SAVED_CONNECTION + 2) == HANDLER_SEGMENT;
  machine_.keyboard().connect(to_handler ? this : nullptr);
}

void KeyboardRoutine::clear_table() {
  for (int i = 0; i < KEY_TABLE_CLEARED_BYTES; ++i) machine_.memory.work[KEY_TABLE_OFFSET + i] = 0;
}

void KeyboardRoutine::key(uint8_t scan, bool down) {
  // The upper bound keeps writes inside the table: scan F8h would otherwise land on FFF8h, the key
  // count mailbox.
  if (scan == 0 || scan >= KEY_TABLE_KEYS) return;
  machine_.memory.work[KEY_TABLE_OFFSET + scan] = down ? KEY_HELD : 0;
}

}  // namespace rebote
