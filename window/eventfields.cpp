/*
 * Reads typed members of a JSON page event through one lookup, which yields nullptr for a missing
 * member or a non-object. Each reader then falls back to its default instead of throwing on a
 * wrong type.
 */
#include "eventfields.h"

namespace EventField {

namespace {
const nlohmann::json *Member(const nlohmann::json &data, const char *key) {
  // Arrays, null and scalars stop here, before any key lookup.
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}
}  // namespace

QString Text(const nlohmann::json &data, const char *key, const QString &fallback) {
  const auto *value = Member(data, key);
  if (!value || !value->is_string()) return fallback;
  return QString::fromStdString(value->get_ref<const std::string &>());
}

bool Bool(const nlohmann::json &data, const char *key) {
  const auto *value = Member(data, key);
  // Only a JSON true counts, so the string "true" or the number 1 give false.
  return value && value->is_boolean() && value->get<bool>();
}

double Number(const nlohmann::json &data, const char *key) {
  const auto *value = Member(data, key);
  return value && value->is_number() ? value->get<double>() : 0.0;
}

qint64 Integer(const nlohmann::json &data, const char *key) {
  const auto *value = Member(data, key);
  if (!value) return 0;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // Unsigned values above the qint64 maximum give 0 rather than wrapping to a negative value;
    // for example, 2^63 gives 0.
    return number > std::uint64_t(std::numeric_limits<qint64>::max()) ? 0 : qint64(number);
  }
  // Floating-point numbers such as 1.5 give 0, not a truncated value.
  return value->is_number_integer() ? value->get<qint64>() : 0;
}

const nlohmann::json *Array(const nlohmann::json &data, const char *key) {
  const auto *value = Member(data, key);
  return value && value->is_array() ? value : nullptr;
}

}  // namespace EventField
