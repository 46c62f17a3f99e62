/*
 * Builds the iceServers list for each member. Configured extra servers and one STUN entry are
 * fixed once at construction. forMember then appends a TURN entry whose username and credential
 * are made for that member at call time.
 */
#include "ice_servers.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

using nlohmann::ordered_json;

std::string turnCredential(const std::string& secret, const std::string& username) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(username.data()), username.size(), digest, &length);
  // EVP_EncodeBlock writes 4 characters for every 3 input bytes plus a closing NUL; a 20-byte
  // SHA-1 digest needs 28 + 1, and the resize to the returned 28 drops the NUL.
  std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                                      static_cast<int>(length));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

// The extra servers arrive as nlohmann::json; a dump and parse turns them into ordered_json with
// the same content.
IceServers::IceServers(const Config& config)
    : m_fixed(ordered_json::parse(config.extraIceServers.dump())),
      m_turnUrls(config.turnUrls),
      m_secret(config.turnSecret),
      m_ttlSeconds(config.turnTtlSeconds) {
  if (!config.stunUrls.empty()) m_fixed.push_back(ordered_json{{"urls", config.stunUrls}});
}

ordered_json IceServers::forMember(const std::string& memberId) const {
  ordered_json list = m_fixed;
  if (!m_turnUrls.empty()) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // For example, now at 1000 s with a TTL of 86400 gives the username "87400:<member id>".
    const auto expiry = std::chrono::duration_cast<std::chrono::seconds>(now).count() + m_ttlSeconds;
    const std::string username = std::to_string(expiry) + ":" + memberId;
    list.push_back(ordered_json{{"urls", m_turnUrls},
                                {"username", username},
                                {"credential", turnCredential(m_secret, username)}});
  }
  return list;
}
