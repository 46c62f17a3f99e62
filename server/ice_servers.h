#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "config.h"

// The iceServers list handed out in "joined". TURN entries get credentials of the TURN REST
// scheme (coturn's use-auth-secret): username "<expiry unix time>:<member id>", credential
// base64(HMAC-SHA1(secret, username)).
class IceServers final {
public:
  explicit IceServers(const Config& config);

  nlohmann::ordered_json forMember(const std::string& memberId) const;

private:
  nlohmann::ordered_json m_fixed;
  std::vector<std::string> m_turnUrls;
  std::string m_secret;
  int m_ttlSeconds;
};

// Exposed for tests of the credential scheme.
std::string turnCredential(const std::string& secret, const std::string& username);
