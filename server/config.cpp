/*
 * Turns command-line options and optional JSON settings files into a checked server Config.
 * parseCommandLine makes two passes: the first handles --help and applies each --config file in
 * order, the second applies every option, so the command line overrides file values. finish then
 * checks the merged settings, reads the TURN secret and fills missing release sizes from the
 * release folder. Every ConfigError becomes exit code 2 with a one-line message; success returns
 * the config with code 0.
 */
#include "config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using nlohmann::json;

namespace {

// The only names checkRoles accepts in the open-roles list.
const char* const kRoles[] = {"guest", "interpreter", "admin", "display"};

// A distinct type so parseCommandLine catches configuration errors apart from other exceptions.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Accepts only text that stoll consumes completely and that lies within lo to hi: "8543" passes
// for a port, while "80x", "" or "70000" fail with the same message; stoll's exceptions on no
// digits or overflow count as nothing used.
long long toInteger(const std::string& text, const std::string& option, long long lo, long long hi) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < lo || value > hi)
    throw ConfigError(option + " needs a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi));
  return value;
}

std::vector<std::string> splitList(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline drops an empty last field, so it is added back: "a,b," gives a, b and an empty string,
  // while empty text gives no parts.
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

std::string lowercase(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

Release checkedRelease(Release r) {
  // Lowercased before the check, so upper-case hex digits are accepted and stored in lower case.
  r.hash = lowercase(r.hash);
  if (r.clientOs.empty()) throw ConfigError("a release needs a clientOs");
  if (r.hash.size() != 64 || r.hash.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw ConfigError("release " + r.clientOs + ": hash must be 64 hex digits");
  if (r.url.empty() || r.url[0] != '/')
    throw ConfigError("release " + r.clientOs + ": url must be a path starting with /");
  return r;
}

// OS,HASH,PATH[,SIZE]
Release releaseFromOption(const std::string& text) {
  auto parts = splitList(text, ',');
  if (parts.size() < 3 || parts.size() > 4)
    throw ConfigError("--release needs OS,HASH,PATH[,SIZE]");
  // Fields in order OS, hash, path; without a fourth part the size keeps Release's own value, and
  // finish fills it in when negative.
  Release r{parts[0], parts[1], parts[2]};
  if (parts.size() == 4) r.size = toInteger(parts[3], "release size", 0, INT64_MAX);
  return checkedRelease(r);
}

void checkRoles(const std::vector<std::string>& roles) {
  for (const auto& role : roles)
    if (std::find(std::begin(kRoles), std::end(kRoles), role) == std::end(kRoles))
      throw ConfigError("unknown role '" + role + "'");
}

template <class T>
void take(const json& file, const char* key, T& target) {
  // Only keys present in the file overwrite the current value; a wrong JSON type throws
  // json::exception, which applyFile turns into ConfigError.
  if (file.contains(key)) target = file.at(key).get<T>();
}

void applyFile(Config& c, const std::string& path) {
  json file = json::parse(readFile(path), nullptr, false);
  if (file.is_discarded() || !file.is_object()) throw ConfigError(path + " is not a JSON object");
  try {
    take(file, "address", c.address);
    // The file's port runs through toInteger so it gets the same 0 to 65535 check as --port.
    if (file.contains("port"))
      c.port = static_cast<unsigned short>(
          toInteger(std::to_string(file.at("port").get<long long>()), "port", 0, 65535));
    take(file, "tlsCert", c.tlsCert);
    take(file, "tlsKey", c.tlsKey);
    take(file, "releaseDir", c.releaseDir);
    if (file.contains("releases")) {
      // File releases are appended and --release options add to them; a missing clientOs, hash or
      // url key throws and is reported with the file path.
      for (const auto& r : file.at("releases")) {
        Release release{r.at("clientOs").get<std::string>(), r.at("hash").get<std::string>(),
                        r.at("url").get<std::string>()};
        // A size of null counts as not given.
        if (r.contains("size") && !r.at("size").is_null()) release.size = r.at("size").get<std::int64_t>();
        c.releases.push_back(checkedRelease(release));
      }
    }
    take(file, "stun", c.stunUrls);
    take(file, "turn", c.turnUrls);
    take(file, "turnSecretFile", c.turnSecretFile);
    take(file, "turnTtl", c.turnTtlSeconds);
    if (file.contains("iceServers")) {
      c.extraIceServers = file.at("iceServers");
      if (!c.extraIceServers.is_array()) throw ConfigError("iceServers must be an array");
    }
    // These file values get no range check here; finish checks them later together with
    // command-line values.
    take(file, "openRoles", c.openRoles);
    take(file, "maxMembers", c.maxMembers);
    take(file, "maxFrameBytes", c.maxFrameBytes);
    take(file, "idleTimeout", c.idleTimeoutSeconds);
    take(file, "rateLimit", c.rateLimit);
    take(file, "rateBurst", c.rateBurst);
    take(file, "threads", c.threads);
  } catch (const json::exception& e) {
    throw ConfigError(path + ": " + e.what());
  }
}

void finish(Config& c) {
  // TLS certificate and key must be given together; the limits below apply to file and
  // command-line values alike.
  if (c.tlsCert.empty() != c.tlsKey.empty()) throw ConfigError("--tls-cert and --tls-key go together");
  checkRoles(c.openRoles);
  if (c.maxMembers < 2) throw ConfigError("max members must be at least 2");
  // 64u << 20 is 67108864 bytes, i.e. 64 MiB.
  if (c.maxFrameBytes < 1024 || c.maxFrameBytes > (64u << 20))
    throw ConfigError("max frame must be 1024 bytes to 64 MiB");
  if (c.idleTimeoutSeconds < 1) throw ConfigError("idle timeout must be at least 1 second");
  if (c.rateLimit <= 0 || c.rateBurst < 1) throw ConfigError("rate limit and burst must be positive");
  if (c.threads < 1 || c.threads > 64) throw ConfigError("threads must be 1 to 64");
  if (c.turnTtlSeconds < 60) throw ConfigError("TURN credential lifetime must be at least 60 s");
  if (!c.turnUrls.empty()) {
    if (c.turnSecretFile.empty()) throw ConfigError("TURN servers need --turn-secret-file");
    // Read only when TURN servers are set; trailing CR and LF are stripped, so "abc" followed by
    // CRLF yields abc, and a file of only line breaks is rejected.
    c.turnSecret = readFile(c.turnSecretFile);
    while (!c.turnSecret.empty() && (c.turnSecret.back() == '\n' || c.turnSecret.back() == '\r'))
      c.turnSecret.pop_back();
    if (c.turnSecret.empty()) throw ConfigError(c.turnSecretFile + " is empty");
  }
  for (auto& r : c.releases) {
    // A size given explicitly, zero included, is kept.
    if (r.size >= 0) continue;
    // The offer shows the download size; take it from the package when not given.
    std::error_code ec;
    // The url loses its leading slash and joins the release folder, e.g. /srv/rel and /pkg/a.zip
    // give /srv/rel/pkg/a.zip; the error_code overload reports a missing file instead of throwing.
    auto size = c.releaseDir.empty()
                    ? std::uintmax_t(-1)
                    : std::filesystem::file_size(std::filesystem::path(c.releaseDir) / r.url.substr(1), ec);
    if (c.releaseDir.empty() || ec)
      throw ConfigError("release " + r.clientOs + ": no size given and " + r.url +
                        " not found in the release folder");
    r.size = static_cast<std::int64_t>(size);
  }
}

}  // namespace

std::string helpText() {
  return R"(Usage: palaverium-server [options]

Signalling server for Palaverium meets: WebSocket signalling on /ws, every other
GET path served from the release folder (update packages), on one port.

  --config FILE            JSON settings file; options on the command line override it
  --address ADDR           address to listen on (default 0.0.0.0)
  --port N                 port to listen on, 0 picks a free one (default 8543)
  --tls-cert FILE          PEM certificate (chain); with --tls-key serves https and wss
  --tls-key FILE           PEM private key
  --release-dir DIR        folder served over HTTP for update packages
  --release OS,HASH,PATH[,SIZE]
                           demand the client fingerprint HASH from clients of OS; PATH is
                           the package's URL path, SIZE its bytes (default: the file's size
                           in the release folder); repeat for each OS
  --stun URL               STUN server handed to clients (repeatable)
  --turn URL               TURN server handed to clients with time-limited credentials
                           (repeatable); needs --turn-secret-file
  --turn-secret-file FILE  shared secret of the TURN server (coturn static-auth-secret)
  --turn-ttl SECONDS       lifetime of TURN credentials (default 86400)
  --open-roles LIST        comma-separated roles that may open a meet (default admin)
  --max-members N          members per meet (default 50)
  --max-frame BYTES        largest WebSocket message accepted (default 65536)
  --idle-timeout SECONDS   drop a connection silent this long (default 75)
  --rate-limit N           messages per second a connection may send, sustained (default 200)
  --rate-burst N           messages a connection may send in a burst (default 1000)
  --threads N              I/O threads (default 1)
  --help                   show this text
)";
}

ParseResult parseCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Config c;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Checked in the first pass, so help returns code 0 before any option except earlier
      // --config files is examined.
      if (args[i] == "--help" || args[i] == "-h") return {std::nullopt, 0, helpText()};
      if (args[i] == "--config") {
        if (i + 1 >= args.size()) throw ConfigError("--config needs a value");
        // Files apply in command-line order, so a later file overrides an earlier one.
        applyFile(c, args[i + 1]);
      }
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& name = args[i];
      // Consumes the next argument and advances i, so an option's value is never read as an option
      // name.
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw ConfigError(name + " needs a value");
        return args[++i];
      };
      // Already applied in the first pass; value() only skips its argument here.
      if (name == "--config") value();
      else if (name == "--address") c.address = value();
      else if (name == "--port") c.port = static_cast<unsigned short>(toInteger(value(), name, 0, 65535));
      else if (name == "--tls-cert") c.tlsCert = value();
      else if (name == "--tls-key") c.tlsKey = value();
      else if (name == "--release-dir") c.releaseDir = value();
      else if (name == "--release") c.releases.push_back(releaseFromOption(value()));
      else if (name == "--stun") c.stunUrls.push_back(value());
      else if (name == "--turn") c.turnUrls.push_back(value());
      else if (name == "--turn-secret-file") c.turnSecretFile = value();
      else if (name == "--turn-ttl") c.turnTtlSeconds = static_cast<int>(toInteger(value(), name, 60, 31536000));
      else if (name == "--open-roles") c.openRoles = splitList(value(), ',');
      else if (name == "--max-members") c.maxMembers = static_cast<int>(toInteger(value(), name, 2, 100000));
      else if (name == "--max-frame") c.maxFrameBytes = static_cast<std::size_t>(toInteger(value(), name, 1024, 64 << 20));
      else if (name == "--idle-timeout") c.idleTimeoutSeconds = static_cast<int>(toInteger(value(), name, 1, 86400));
      else if (name == "--rate-limit") c.rateLimit = static_cast<double>(toInteger(value(), name, 1, 100000000));
      else if (name == "--rate-burst") c.rateBurst = static_cast<double>(toInteger(value(), name, 1, 100000000));
      else if (name == "--threads") c.threads = static_cast<int>(toInteger(value(), name, 1, 64));
      else throw ConfigError("unknown option " + name + " (see --help)");
    }
    // Runs after both passes so its checks see the final merged settings.
    finish(c);
  } catch (const ConfigError& e) {
    // Exit code 2 marks a configuration error; the message already ends in a newline.
    return {std::nullopt, 2, std::string("palaverium-server: ") + e.what() + "\n"};
  }
  return {c, 0, {}};
}
