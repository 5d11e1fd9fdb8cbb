// The world table's answers written and read as JSON, with nlohmann-json on both sides.
#include "board_api/board_api.h"

#include <nlohmann/json.hpp>

namespace rebote::board_api {

namespace {

using nlohmann::json;

// Invalid UTF-8 in a text is written as U+FFFD rather than failing the answer.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::optional<json> parsed_object(std::string_view body) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value,
  // refused below together with arrays, numbers and other non-objects.
  json value = json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::nullopt;
  } else {
    if (!found->is_number_integer()) return std::nullopt;
  }
  return found->get<T>();
}

// An absent number is written as null, which member() reads back as nullopt since null is not an
// integer.
json null_or(const std::optional<int64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

std::string write_submission(const SubmissionAnswer& answer) {
  json body = {{field::ACCEPTED, answer.accepted}, {field::RANK, null_or(answer.rank)},
               {field::REASON, answer.reason},     {field::ID, null_or(answer.id)},
               {field::LIVE, answer.live}};
  // The score decides for the whole group: without it the name, category and fingerprint are left
  // out even if they are set.
  if (answer.score) {
    body[field::SCORE] = *answer.score;
    body[field::NAME] = answer.name;
    body[field::CATEGORY] = answer.category;
    body[field::FINGERPRINT] = answer.fingerprint;
  }
  // Left out rather than written as false, so that a reader can tell "not compared" from "does not
  // agree".
  if (answer.stream_agrees) body[field::STREAM_AGREES] = *answer.stream_agrees;
  if (answer.daily)
    body[field::DAILY] = {{field::DATE, answer.daily->date}, {field::LATE, answer.daily->late},
                          {field::RANK, null_or(answer.daily->rank)}};
  return dumped(body);
}

// Only a body that is not an object fails. Missing fields take their defaults, so {"reason": "x"}
// reads as a game not accepted, with reason "x" and no rank, id or score.
std::optional<SubmissionAnswer> read_submission(std::string_view body) {
  const auto object = parsed_object(body);
  if (!object) return std::nullopt;
  SubmissionAnswer answer;
  answer.accepted = member<bool>(*object, field::ACCEPTED).value_or(false);
  answer.rank = member<int64_t>(*object, field::RANK);
  answer.reason = member<std::string>(*object, field::REASON).value_or("");
  answer.id = member<int64_t>(*object, field::ID);
  answer.live = member<bool>(*object, field::LIVE).value_or(false);
  answer.score = member<int>(*object, field::SCORE);
  answer.name = member<std::string>(*object, field::NAME).value_or("");
  answer.category = member<std::string>(*object, field::CATEGORY).value_or("");
  answer.fingerprint = member<std::string>(*object, field::FINGERPRINT).value_or("");
  answer.stream_agrees = member<bool>(*object, field::STREAM_AGREES);
  const auto daily = object->find(field::DAILY);
  if (daily != object->end() && daily->is_object())
    answer.daily = DailyPlace{member<std::string>(*daily, field::DATE).value_or(""),
                              member<bool>(*daily, field::LATE).value_or(false), member<int64_t>(*daily, field::RANK)};
  return answer;
}

// The inner pair starts with a string, so nlohmann-json builds an object from the braces, not an
// array.
std::string write_error(std::string_view reason) { return dumped({{field::REASON, reason}}); }

std::optional<std::string> read_reason(std::string_view body) {
  const auto object = parsed_object(body);
  return object ? member<std::string>(*object, field::REASON) : std::nullopt;
}

std::optional<Daily> read_daily(std::string_view body) {
  const auto object = parsed_object(body);
  if (!object) return std::nullopt;
  const auto date = member<std::string>(*object, field::DATE);
  const auto state = member<int64_t>(*object, field::RANDOM_STATE);
  // The range is tested on the 64-bit value, before the cast: 4294967296 would otherwise turn into
  // 0.
  if (!date || !state || *state < 0 || *state > UINT32_MAX) return std::nullopt;
  return Daily{*date, static_cast<uint32_t>(*state)};
}

std::optional<LiveFed> read_live_fed(std::string_view body) {
  const auto object = parsed_object(body);
  if (!object) return std::nullopt;
  const auto id = member<std::string>(*object, field::ID);
  const auto length = member<int64_t>(*object, field::LENGTH);
  // Both fields are required here, with no defaults. The id must be a text, whereas a submission's
  // id under the same field name is an integer.
  if (!id || !length) return std::nullopt;
  return LiveFed{*id, *length};
}

std::string write_token(std::string_view token) { return dumped({{field::TOKEN, token}}); }

std::optional<std::string> read_token(std::string_view body) {
  const auto object = parsed_object(body);
  return object ? member<std::string>(*object, field::TOKEN) : std::nullopt;
}

}  // namespace rebote::board_api
