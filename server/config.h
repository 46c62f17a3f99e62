#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A client release the server demands for one operating system.
struct Release {
  std::string clientOs;
  std::string hash;   // lowercase hex fingerprint the client must send
  std::string url;    // URL path of the package, served from the release folder
  std::int64_t size = -1;  // bytes; -1 until taken from the file
};

struct Config {
  std::string address = "0.0.0.0";
  unsigned short port = 8543;
  std::string tlsCert;
  std::string tlsKey;
  std::string releaseDir;
  std::vector<Release> releases;

  std::vector<std::string> stunUrls;
  std::vector<std::string> turnUrls;
  std::string turnSecret;             // read from turnSecretFile, never logged
  std::string turnSecretFile;
  int turnTtlSeconds = 86400;
  nlohmann::json extraIceServers = nlohmann::json::array();  // passed on as given

  std::vector<std::string> openRoles = {"admin"};
  int maxMembers = 50;
  std::size_t maxFrameBytes = 64 * 1024;
  int idleTimeoutSeconds = 75;
  double rateLimit = 200;  // messages per second and connection, sustained
  double rateBurst = 1000;
  int threads = 1;

  bool tls() const { return !tlsCert.empty() || !tlsKey.empty(); }
};

struct ParseResult {
  std::optional<Config> config;  // empty: stop with exitCode
  int exitCode = 0;
  std::string output;  // help text or error, for stdout or stderr
};

// Reads --config FILE first, then applies the other options over it.
ParseResult parseCommandLine(int argc, char** argv);

std::string helpText();
