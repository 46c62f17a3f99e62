#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Fields of a page event, read with a type and a default: a missing member or one of
// another JSON type gives the default. Never throws.
namespace EventField {

QString Text(const nlohmann::json &data, const char *key, const QString &fallback = {});
bool Bool(const nlohmann::json &data, const char *key);
double Number(const nlohmann::json &data, const char *key);
qint64 Integer(const nlohmann::json &data, const char *key);
// The member when it is an array, else nullptr.
const nlohmann::json *Array(const nlohmann::json &data, const char *key);

}  // namespace EventField
