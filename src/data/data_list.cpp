// The game's built-in list of constant texts: keys, key names, instructions, pictures, tune.
#include "data/data_list.h"

#include <array>

#include "data/tune_items.h"

namespace rebote {

namespace {

constexpr std::array<std::string_view, ITEM_TUNE> FIXED_ITEMS = {{
    "4",  // 0
    "75",  // 1
    "77",  // 2
    "57",  // 3
    "59",  // 4
    "4",  // 5
    "IZQUIERDA",  // 6
    "DERECHA",  // 7
    "SALTO",  // 8
    "PAUSA",  // 9
    "ESC",  // scan code 1
    "1",  // scan code 2
    "2",  // scan code 3
    "3",  // scan code 4
    "4",  // scan code 5
    "5",  // scan code 6
    "6",  // scan code 7
    "7",  // scan code 8
    "8",  // scan code 9
    "9",  // scan code 10
    "0",  // scan code 11
    "-",  // scan code 12
    "=",  // scan code 13
    "BS",  // scan code 14
    "TAB",  // scan code 15
    "Q",  // scan code 16
    "W",  // scan code 17
    "E",  // scan code 18
    "R",  // scan code 19
    "T",  // scan code 20
    "Y",  // scan code 21
    "U",  // scan code 22
    "I",  // scan code 23
    "O",  // scan code 24
    "P",  // scan code 25
    "'",  // scan code 26
    "`",  // scan code 27
    "Enter",  // scan code 28
    "Ctrl",  // scan code 29
    "A",  // scan code 30
    "S",  // scan code 31
    "D",  // scan code 32
    "F",  // scan code 33
    "G",  // scan code 34
    "H",  // scan code 35
    "J",  // scan code 36
    "K",  // scan code 37
    "L",  // scan code 38
    "\xA5",  // scan code 39
    ";",  // scan code 40
    "\x80",  // scan code 41
    "Shift Izq.",  // scan code 42
    "<",  // scan code 43
    "Z",  // scan code 44
    "X",  // scan code 45
    "C",  // scan code 46
    "V",  // scan code 47
    "B",  // scan code 48
    "N",  // scan code 49
    "M",  // scan code 50
    ",",  // scan code 51
    ".",  // scan code 52
    "'",  // scan code 53
    "Shift Der.",  // scan code 54
    "^",  // scan code 55
    "Alt",  // scan code 56
    "Espacio",  // scan code 57
    "Caps Lock",  // scan code 58
    "F1",  // scan code 59
    "F2",  // scan code 60
    "F3",  // scan code 61
    "F4",  // scan code 62
    "F5",  // scan code 63
    "F6",  // scan code 64
    "F7",  // scan code 65
    "F8",  // scan code 66
    "F9",  // scan code 67
    "F10",  // scan code 68
    "Num.Lock",  // scan code 69
    "Scroll Lock",  // scan code 70
    "Home",  // scan code 71
    "Cur.Arr.",  // scan code 72
    "PgUp",  // scan code 73
    "-",  // scan code 74
    "Cur.Izq.",  // scan code 75
    "Cur.Disp.",  // scan code 76
    "Cur.Der.",  // scan code 77
    "+",  // scan code 78
    "End",  // scan code 79
    "Cur.Aba.",  // scan code 80
    "PgDn",  // scan code 81
    "Ins",  // scan code 82
    "Del",  // scan code 83
    "",  // scan code 84
    "",  // scan code 85
    "",  // scan code 86
    "",  // scan code 87
    "",  // scan code 88
    "",  // scan code 89
    "",  // scan code 90
    "",  // scan code 91
    "",  // scan code 92
    "",  // scan code 93
    "",  // scan code 94
    "",  // scan code 95
    "",  // scan code 96
    "",  // scan code 97
    "",  // scan code 98
    "",  // scan code 99
    "",  // scan code 100
    "",  // scan code 101
    "",  // scan code 102
    "",  // scan code 103
    "",  // scan code 104
    "",  // scan code 105
    "",  // scan code 106
    "",  // scan code 107
    "",  // scan code 108
    "",  // scan code 109
    "",  // scan code 110
    "",  // scan code 111
    "",  // scan code 112
    "",  // scan code 113
    "",  // scan code 114
    "",  // scan code 115
    "",  // scan code 116
    "",  // scan code 117
    "",  // scan code 118
    "",  // scan code 119
    "",  // scan code 120
    "",  // scan code 121
    "",  // scan code 122
    "",  // scan code 123
    "",  // scan code 124
    "",  // scan code 125
    "",  // scan code 126
    "",  // scan code 127
    "",  // scan code 128
    "",  // scan code 129
    "DEBES AYUDAR A UNA PELOTA DE GOMA",  // 139
    "A SUPERAR LAS DIFICULTADES QUE TIENE",  // 140
    "PARA ESCALAR LAS 6 PANTALLAS",  // 141
    "POR ESTAR REPLETAS DE OBJETOS CORTANTES.",  // 142
    "",  // 143
    "DEBES SALTAR A TRAVES DE LOS AGUJEROS",  // 144
    "MOVILES, HASTA ALCANZAR EL LIMITE",  // 145
    "SUPERIOR, DONDE PASARAS A LA SIGUIENTE",  // 146
    "PANTALLA.",  // 147
    "",  // 148
    "SI AL SALTAR TE GOLPEAS CON EL SUELO",  // 149
    "PERDERAS EL CONOCIMIENTO UNOS INSTANTES.",  // 150
    "",  // 151
    "CONTROL REDEFINIBLE - (F1-PAUSA ESC-FIN)",  // 152
    "CUR.IZQ.-IZQUIERDA  CUR.DER.-DERECHA",  // 153
    "ESPACIO - SALTAR",  // 154
    "",  // 155
    "PULSA UNA TECLA PARA CONTINUAR",  // 156
    "*",  // 157
    "&H800",  // 158
    "&H880",  // 159
    "&H900",  // 160
    "&H980",  // 161
}};

constexpr std::array<std::string_view, DATA_LIST_ITEMS> join_items() {
  std::array<std::string_view, DATA_LIST_ITEMS> all{};
  for (size_t i = 0; i < FIXED_ITEMS.size(); ++i) all[i] = FIXED_ITEMS[i];
  for (size_t i = 0; i < TUNE_ITEMS.size(); ++i) all[FIXED_ITEMS.size() + i] = TUNE_ITEMS[i];
  return all;
}

constexpr std::array<std::string_view, DATA_LIST_ITEMS> ITEMS = join_items();
static_assert(FIXED_ITEMS.size() + TUNE_ITEMS.size() == DATA_LIST_ITEMS);

}  // namespace

std::span<const std::string_view> DATA_LIST() { return ITEMS; }

}  // namespace rebote
