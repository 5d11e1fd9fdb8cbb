// The background tune of the menu: the data-list items from the settings item to the end mark.
#pragma once

#include <array>
#include <string_view>

namespace rebote {

inline constexpr int FIRST_TUNE_ITEM = 162;  // data-list number of TUNE_ITEMS[0]

// A bright C major tune that climbs, hovers at the top and comes down; a minor
// middle part an octave lower, a climb back, the opening again, and a close.
// Rests between the notes carry a light swing; longer ones are breaths.
inline constexpr std::array<std::string_view, 69> TUNE_ITEMS = {
    "O4L32T80MB",
    // opening: up the scale to the top
    "P33CP54DP57EP60FP59G",  // 163
    "P57AGP63BP60>C<P30B",  // 164
    "P47>C<P56BP48>C<P58BP46B",  // 165
    "P44AP58GP46FP57EP33D",  // 166
    "P47EFP48GP60FP46E",  // 167
    "P46DP58EP47FP57EP36D",  // 168
    "P48EDP46CP56DP40E",  // 169
    "P47FP58DP44EP30C",  // 170
    // the opening answered with broken chords
    "P14CP56EP46GP58EP44G",  // 171
    "P47AP57FP46AGP40F",  // 172
    "P46GP58EP47GFP36E",  // 173
    "P44DP57FP46EP33D",  // 174
    "P16CP56EP47GP58AP46B",  // 175
    "P46>C<P59BP48AGP36A",  // 176
    "P47GP57FP46EP58DP44E",  // 177
    "P46FP58EP44DP30G",  // 178
    // an octave lower, in A minor
    "P14O3AP56EP46AP58BP40A",  // 179
    "P47GP57EP46GAP36G",  // 180
    "P46FP58AGP57FP40E",  // 181
    "P44DP59EP46CP56DP30E",  // 182
    "P12AP57EP46AP58BP36>C<",  // 183
    "P47BP58AGP46AP33E",  // 184
    "P46FEP48DP58EP36C",  // 185
    "P44DP56CP46DP30E",  // 186
    "P16FP58GP46AP57FP40D",  // 187
    "P47EP56FP46GP58EP36C",  // 188
    "P46DP59EP47FP57GP40E",  // 189
    "P44CP56DP46BP30A",  // 190
    // still low, turning back to C major
    "P14CP57EP46GP58EP40C",  // 191
    "P47DP56FP46AP58FP40D",  // 192
    "P47EP57GP46BP58GP36E",  // 193
    "P44FP56AP46GP30E",  // 194
    "P16DP57EP47FP58GP44A",  // 195
    "P46BP59AGP47FP36E",  // 196
    "P47DP57FP46EP58DP40C",  // 197
    "P44EP58DP46EP30G",  // 198
    // climbing back up, then stepping down
    "P14GP57AP46BO4P58CP44D",  // 199
    "P47EP56DP46EFP40G",  // 200
    "P46AP57GP46FP59EP40F",  // 201
    "P12GP57AP46GP58FP40E",  // 202
    "P47FP57GP46FP58EP40D",  // 203
    "P47EP57FP46EDP40C",  // 204
    "P46DP56EP47DP58CP36D",  // 205
    "P44EP57GP46FP30G",  // 206
    // the opening again, reaching higher
    "P14CP54DP57EP60FP59G",  // 207
    "P57AGP63BP60AP30G",  // 208
    "P47FP56AP48GP58FP46E",  // 209
    "P46DP58EP47FP57EP36D",  // 210
    "P46EP57FP46GP58AP40B",  // 211
    "O5P47CP57DP46CO4P58BP36A",  // 212
    "P47GP57FP46EP58DP44E",  // 213
    "P47FP58DP44EP30C",  // 214
    // the close
    "P14CP56EP46GP58EP44G",  // 215
    "P47AP57FP46AGP40F",  // 216
    "P46GP58EP40DP36E",  // 217
    "P44CP57DP46EP33C",  // 218
    "P16GP57EP46CP58EP44G",  // 219
    "P47AP57FP46DP58FP40A",  // 220
    "P47GP56EP46CP58EP44G",  // 221
    "P46FP57EP46DP30G",  // 222
    "P12CP56EP47DP58FP40E",  // 223
    "P47DP57FP46EP58GP40F",  // 224
    "P47EP57GP46FP58AP36G",  // 225
    "P46AP57GP46FP58EP36D",  // 226
    "P24EP50GP40FP50EP30D",  // 227
    "P36GP46FP40EP30F",  // 228
    "P46DP59EP46CP43C",  // 229
    "*",
};

}  // namespace rebote
