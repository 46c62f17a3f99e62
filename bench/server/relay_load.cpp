// Load generator for signalling relays: many meets of 8 members on loopback, each member
// sending "signal" messages to the others. Prints one JSON line with relayed messages per
// second and relay latency percentiles for a saturated phase and a fixed-rate phase.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The defaults give 125 meets × 8 members = 1000 members, and each member holds one WebSocket
// connection.
struct Options {
  std::string host = "127.0.0.1";
  std::string port;
  int meets = 125;
  int members = 8;
  double seconds = 5;      // per measured phase
  int window = 4;          // messages in flight per member in the saturated phase
  double rate = 20000;     // offered messages per second in the fixed-rate phase
  int relayPid = 0;        // the relay's process, for its CPU time per message
};

// CPU seconds (user + system) the process has used so far; 0 when unknown.
double cpuSeconds(int pid) {
  // A pid of 0 or less, an unreadable stat file or a failed parse all return 0. Both readings then
  // match, so cpuUsPerMessage comes out as 0.
  if (pid <= 0) return 0;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buffer[1024] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  // Fields after the parenthesised command name: state is field 3, utime 14, stime 15.
  const char* p = std::strrchr(buffer, ')');
  // The last ')' is used because the command name may itself contain ')' or spaces. p + 2 skips ")
  // " and lands on the state field.
  if (!p || n == 0) return 0;
  unsigned long long utime = 0, stime = 0;
  // Skips the state, five signed fields and five unsigned ones (fields 4 to 13), then reads utime
  // and stime.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
  // utime and stime are counted in clock ticks, so dividing by _SC_CLK_TCK gives seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Steady-clock nanoseconds. Send and receive stamps both come from this process and this clock, so
// their difference is the time a message took through the relay.
long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The body of a typical ICE candidate message; "t" carries the send time.
std::string signalText(const std::string& to, long long sentNs) {
  // Every message carries the same payload; only the target id and the send time differ.
  return R"({"type":"signal","to":")" + to +
         R"(","data":{"candidate":{"candidate":"candidate:842163049 1 udp 1677729535 192.0.2.10 51234 typ srflx raddr 10.0.0.5 rport 51234 generation 0 ufrag Xy1a network-cost 10","sdpMid":"0","sdpMLineIndex":0,"usernameFragment":"Xy1a"},"t":)" +
         std::to_string(sentNs) + "}}";
}

// Returns the text between "key":" and the next quote, so "id" in {"id":"ab"} gives "ab". It
// returns empty when the key is absent, and it finds only string values.
std::string fieldText(const std::string& text, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  auto at = text.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return text.substr(at, text.find('"', at) - at);
}

class Load;

// One WebSocket client. It connects, sends its join, then reads until the process ends while
// queuing its own writes. Load's vector and every pending handler hold a shared_ptr to it.
class Member : public std::enable_shared_from_this<Member> {
public:
  Member(net::io_context& ioc, Load& load, int meet, int index) : m_ws(ioc), m_load(load), m_meet(meet), m_index(index) {}
  void start(const tcp::resolver::results_type& endpoints);
  void sendSignal();
  std::string id;
  // Ids of the other members of the meet, filled from the joined and peer-joined messages. Each
  // signal goes to one of them, picked at random.
  std::vector<std::string> peers;
  bool joined = false;

private:
  void onConnect(beast::error_code ec);
  void onHandshake(beast::error_code ec);
  void doRead();
  void onRead(beast::error_code ec, std::size_t);
  void queue(std::string text);
  void doWrite();

  websocket::stream<beast::tcp_stream> m_ws;
  beast::flat_buffer m_buffer;
  // Messages waiting to be written; the front one is the write currently in progress.
  std::deque<std::string> m_out;
  Load& m_load;
  int m_meet;
  int m_index;
};

class Load {
public:
  // The phases run in this order: joining, warmup (1 s), saturated (seconds), draining (1 s),
  // paced (seconds), done.
  enum class Phase { joining, warmup, saturated, draining, paced, done };

  Load(net::io_context& ioc, Options options) : m_ioc(ioc), m_options(std::move(options)), m_timer(ioc) {}

  // Creates every member first, so that m_members[meet * members + i] is member i of its meet.
  // Then it starts only each meet's first member and runs the event loop.
  void run() {
    tcp::resolver resolver(m_ioc);
    const auto endpoints = resolver.resolve(m_options.host, m_options.port);
    for (int meet = 0; meet < m_options.meets; ++meet)
      for (int i = 0; i < m_options.members; ++i) {
        auto member = std::make_shared<Member>(m_ioc, *this, meet, i);
        m_members.push_back(member);
      }
    // The first member of each meet opens it; the rest join once it has.
    for (int meet = 0; meet < m_options.meets; ++meet) m_members[meet * m_options.members]->start(endpoints);
    // Storing the endpoints after the first starts is still in time, because no handler runs
    // before m_ioc.run().
    m_endpoints = endpoints;
    m_ioc.run();
  }

  const Options& options() const { return m_options; }
  Phase phase() const { return m_phase; }
  std::mt19937& random() { return m_random; }

  // Only the first member's join starts the rest of its meet, so guests join only after the admin
  // is in.
  void memberJoined(int meet, int index) {
    if (index == 0)
      for (int i = 1; i < m_options.members; ++i) m_members[meet * m_options.members + i]->start(m_endpoints);
  }
  // Called once per member, when that member knows all members − 1 peers. When the count reaches
  // every member (1000 by default), measuring begins.
  void memberReady() {
    if (++m_ready == static_cast<int>(m_members.size())) startPhases();
  }
  // Any failure ends the whole run with exit code 1.
  void failed(const std::string& what) {
    std::fprintf(stderr, "relay_load: %s\n", what.c_str());
    std::exit(1);
  }

  // A relayed signal arrived at `member`.
  void received(Member& member, long long sentNs) {
    // sentNs was stamped when the sender queued the message, so this latency includes the sender's
    // write queue as well as the relay.
    const long long latency = nowNs() - sentNs;
    // Only the two measured phases count; arrivals during warmup and draining are discarded.
    if (m_phase == Phase::saturated || m_phase == Phase::paced) {
      ++m_count;
      m_latencies.push_back(latency);
    }
    // Answering each arrival with exactly one new send keeps the number in flight fixed at members
    // × window, e.g. 1000 × 4 = 4000. Draining and paced stop the answers, so the backlog empties.
    if (m_phase == Phase::warmup || m_phase == Phase::saturated) member.sendSignal();
  }

private:
  void startPhases() {
    std::fprintf(stderr, "relay_load: %zu members joined\n", m_members.size());
    m_phase = Phase::warmup;
    // Each member seeds window messages, which starts the closed loop.
    for (auto& m : m_members)
      for (int i = 0; i < m_options.window; ++i) m->sendSignal();
    // Each step is scheduled inside the previous step's callback, so only one wait on m_timer is
    // pending at a time.
    after(1.0, [this] {
      m_phase = Phase::saturated;
      begin();
      after(m_options.seconds, [this] {
        // Kept until the paced phase ends and prints both sets of figures.
        m_saturated = finish();
        m_phase = Phase::draining;
        // Let the messages in flight drain before the paced phase.
        after(1.0, [this] {
          m_phase = Phase::paced;
          begin();
          m_pacedStart = Clock::now();
          m_pacedSent = 0;
          pace();
        });
      });
    });
  }

  // Relayed messages per second, latency percentiles in ms, the message count, and the relay's CPU
  // microseconds per message.
  struct Figures {
    double perSecond;
    double p50Ms;
    double p99Ms;
    long long count;
    double cpuUsPerMessage;
  };

  void begin() {
    m_count = 0;
    m_latencies.clear();
    m_phaseStart = Clock::now();
    // Relay CPU time at the phase start; finish subtracts it.
    m_cpuStart = cpuSeconds(m_options.relayPid);
  }

  Figures finish() {
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_phaseStart).count();
    std::sort(m_latencies.begin(), m_latencies.end());
    // Nearest rank by truncation: with 1001 samples, p = 0.99 picks index 990. Dividing by 1e6
    // turns nanoseconds into milliseconds.
    auto pct = [&](double p) {
      if (m_latencies.empty()) return 0.0;
      return m_latencies[static_cast<std::size_t>(p * (m_latencies.size() - 1))] / 1e6;
    };
    const double cpu = cpuSeconds(m_options.relayPid) - m_cpuStart;
    // For example, 2 relay CPU seconds over 400000 messages gives 5 µs per message. The result is
    // 0 when nothing was counted.
    return {m_count / elapsed, pct(0.50), pct(0.99), m_count, m_count ? cpu * 1e6 / m_count : 0};
  }

  // Runs every 500 µs. Once seconds have passed since m_pacedStart, it prints the JSON line and
  // exits.
  void pace() {
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_pacedStart).count();
    if (elapsed >= m_options.seconds) {
      m_phase = Phase::done;
      const Figures paced = finish();
      std::printf(
          "{\"members\":%zu,\"saturated\":{\"perSecond\":%.0f,\"p50Ms\":%.3f,\"p99Ms\":%.3f,\"count\":%lld,"
          "\"cpuUsPerMessage\":%.2f},"
          "\"paced\":{\"offered\":%.0f,\"perSecond\":%.0f,\"p50Ms\":%.3f,\"p99Ms\":%.3f,\"count\":%lld,"
          "\"cpuUsPerMessage\":%.2f}}\n",
          m_members.size(), m_saturated.perSecond, m_saturated.p50Ms, m_saturated.p99Ms, m_saturated.count,
          m_saturated.cpuUsPerMessage, m_options.rate, paced.perSecond, paced.p50Ms, paced.p99Ms, paced.count,
          paced.cpuUsPerMessage);
      std::fflush(stdout);
      std::exit(0);
    }
    // Sends catch up to elapsed × rate: after 0.25 s at 20000/s, 5000 messages are due and only
    // the unsent ones go out. A late tick therefore sends a bigger batch rather than dropping
    // messages.
    const auto due = static_cast<long long>(elapsed * m_options.rate);
    // m_next cycles through all members in order, which spreads the offered load evenly.
    for (; m_pacedSent < due; ++m_pacedSent) m_members[m_next++ % m_members.size()]->sendSignal();
    // m_timer is free to reuse here, because the last after() callback has already fired.
    m_timer.expires_after(std::chrono::microseconds(500));
    m_timer.async_wait([this](beast::error_code) { pace(); });
  }

  template <class F>
  void after(double seconds, F f) {
    // expires_after cancels any pending wait, and that wait's handler then gets an error. The !ec
    // check keeps a cancelled callback from running.
    m_timer.expires_after(std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
    m_timer.async_wait([f](beast::error_code ec) {
      if (!ec) f();
    });
  }

  net::io_context& m_ioc;
  Options m_options;
  net::steady_timer m_timer;
  tcp::resolver::results_type m_endpoints;
  std::vector<std::shared_ptr<Member>> m_members;
  // A fixed seed, so peer choices follow the same sequence whenever events arrive in the same
  // order.
  std::mt19937 m_random{42};
  int m_ready = 0;
  Phase m_phase = Phase::joining;
  Clock::time_point m_phaseStart;
  double m_cpuStart = 0;
  Clock::time_point m_pacedStart;
  long long m_pacedSent = 0;
  std::size_t m_next = 0;
  long long m_count = 0;
  std::vector<long long> m_latencies;
  Figures m_saturated{};
};

void Member::start(const tcp::resolver::results_type& endpoints) {
  // The lambda's copy of shared_from_this keeps the member alive until the connect completes.
  beast::get_lowest_layer(m_ws).async_connect(
      endpoints, [self = shared_from_this()](beast::error_code ec, const tcp::endpoint&) { self->onConnect(ec); });
}

void Member::onConnect(beast::error_code ec) {
  if (ec) return m_load.failed("connect: " + ec.message());
  // Turning off Nagle's algorithm sends each small frame at once, so coalescing does not add to
  // the latencies.
  beast::get_lowest_layer(m_ws).socket().set_option(tcp::no_delay(true));
  m_ws.async_handshake(m_load.options().host, "/ws",
                       [self = shared_from_this()](beast::error_code e) { self->onHandshake(e); });
}

void Member::onHandshake(beast::error_code ec) {
  if (ec) return m_load.failed("handshake: " + ec.message());
  // All outgoing frames are sent as text.
  m_ws.text(true);
  const char* role = m_index == 0 ? "admin" : "guest";
  queue(std::string(R"({"type":"join","code":"bench-meet-)") + std::to_string(m_meet) + R"(","name":"m)" +
        std::to_string(m_index) + R"(","role":")" + role + R"(","hallLanguage":"de","clientOs":"","clientHash":""})");
  // Reading starts right after the join is queued, so the reply is caught.
  doRead();
}

void Member::doRead() {
  m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
}

void Member::onRead(beast::error_code ec, std::size_t) {
  if (ec) {
    if (m_load.phase() != Load::Phase::done) m_load.failed("read: " + ec.message());
    return;
  }
  // The whole frame is copied out and the buffer emptied before the next read.
  const std::string text = beast::buffers_to_string(m_buffer.data());
  m_buffer.consume(m_buffer.size());
  // rfind(prefix, 0) == 0 is a prefix test, so the type is recognised only from the exact start of
  // the frame.
  if (text.rfind(R"({"type":"signal")", 0) == 0) {
    // Takes the number after the last "t": in the frame; atoll stops at the closing brace.
    const auto at = text.rfind("\"t\":");
    m_load.received(*this, std::atoll(text.c_str() + at + 4));
  } else if (text.rfind(R"({"type":"joined")", 0) == 0) {
    id = fieldText(text, "selfId");
    // Ids of members already present, in "peers".
    for (auto at = text.find(R"("id":")"); at != std::string::npos; at = text.find(R"("id":")", at + 1))
      peers.push_back(text.substr(at + 6, text.find('"', at + 6) - at - 6));
    joined = true;
    m_load.memberJoined(m_meet, m_index);
    // The member that joins last sees all the others in joined and is ready at once. Earlier
    // members reach 7 peers (for 8 members) through peer-joined messages.
    if (static_cast<int>(peers.size()) == m_load.options().members - 1) m_load.memberReady();
  } else if (text.rfind(R"({"type":"peer-joined")", 0) == 0) {
    peers.push_back(fieldText(text, "id"));
    if (static_cast<int>(peers.size()) == m_load.options().members - 1) m_load.memberReady();
  } else if (text.rfind(R"({"type":"error")", 0) == 0) {
    m_load.failed("server error: " + text);
  }
  doRead();
}

void Member::sendSignal() {
  // peers is complete by the time any signal is sent, because sends start only after every member
  // is ready.
  std::uniform_int_distribution<std::size_t> pick(0, peers.size() - 1);
  queue(signalText(peers[pick(m_load.random())], nowNs()));
}

void Member::queue(std::string text) {
  m_out.push_back(std::move(text));
  // A write starts only when the queue was empty; otherwise the running write's handler moves on
  // to the next message. This keeps one async_write at a time, as Beast requires.
  if (m_out.size() == 1) doWrite();
}

void Member::doWrite() {
  // The buffer points into m_out.front(). It stays valid while queue() appends, because adding at
  // a deque's ends keeps references to existing elements.
  m_ws.async_write(net::buffer(m_out.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      if (self->m_load.phase() != Load::Phase::done) self->m_load.failed("write: " + ec.message());
      return;
    }
    // The message is removed only after its write has completed.
    self->m_out.pop_front();
    if (!self->m_out.empty()) self->doWrite();
  });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Arguments come in name/value pairs, and a lone trailing name is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--host") options.host = value;
    else if (name == "--port") options.port = value;
    else if (name == "--meets") options.meets = std::stoi(value);
    else if (name == "--seconds") options.seconds = std::stod(value);
    else if (name == "--window") options.window = std::stoi(value);
    else if (name == "--rate") options.rate = std::stod(value);
    else if (name == "--relay-pid") options.relayPid = std::stoi(value);
    else {
      std::fprintf(stderr, "usage: relay_load --port N [--host H] [--meets 125] [--seconds 5] [--window 4] [--rate 20000] [--relay-pid PID]\n");
      return 2;
    }
  }
  if (options.port.empty()) {
    std::fprintf(stderr, "relay_load: --port is required\n");
    return 2;
  }
  rlimit limit{};
  // Raises the soft limit on open files to the hard limit, since each member holds a socket. A
  // failure here is ignored.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // A concurrency hint of 1: one thread runs every handler, so Load and Member state need no
  // locks.
  net::io_context ioc(1);
  Load load(ioc, options);
  load.run();
  return 0;
}
