/*
 * Serializes the start configuration to compact JSON text for PV.start.
 */
#include "startconfig.h"

#include <nlohmann/json.hpp>

namespace {
void PutOptional(nlohmann::ordered_json &json, const char *key, const std::optional<QString> &value) {
  if (value) json[key] = value->toStdString();
}
}  // namespace

QString TStartConfig::ToJson() const {
  // ordered_json keeps insertion order, so members appear exactly in the order written below.
  nlohmann::ordered_json json;
  json["wsUrl"] = wsUrl.toStdString();
  json["code"] = code.toStdString();
  json["displayName"] = displayName.toStdString();
  json["role"] = role.toStdString();
  PutOptional(json, "hallLanguage", hallLanguage);
  PutOptional(json, "clientOs", clientOs);
  PutOptional(json, "clientHash", clientHash);
  // mirror is always written, forceRelay only when true; unset optionals are left out rather than
  // written as null.
  json["mirror"] = mirror;
  if (forceRelay) json["forceRelay"] = true;
  PutOptional(json, "hallDevice", hallDevice);
  PutOptional(json, "interpreterDevice", interpreterDevice);
  PutOptional(json, "interpreterHallDevice", interpreterHallDevice);
  PutOptional(json, "speakerDevice", speakerDevice);
  PutOptional(json, "selfPosition", selfPosition);
  PutOptional(json, "micDevice", micDevice);
  PutOptional(json, "camDevice", camDevice);
  // Invalid UTF-8 is replaced instead of raising an exception.
  return QString::fromStdString(
      json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}
