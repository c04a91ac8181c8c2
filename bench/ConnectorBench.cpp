// The running connector, measured from outside: request latency, the
// receive rate it sustains without loss, and its idle cost. It plays the
// hub on 127.0.0.1:3639, so run it in a private network namespace
// (scripts/bench does).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Builds a complete xAP datagram from a fixed header that names the given class, then one block
// with the given name and items. The items must end in a newline, since only the closing brace is
// appended after them.
std::string Message(const std::string& xapClass, const std::string& block,
                    const std::string& items) {
  return "xap-header\n{\nv=12\nhop=1\nuid=FF123400\nclass=" + xapClass +
         "\nsource=acme.bench.node\n}\n" + block + "\n{\n" + items + "}\n";
}

// The hub's side: a plain socket on 127.0.0.1:3639 read by its own thread,
// so that replies are never dropped for want of a reader.
class Hub {
 public:
  // The socket is bound before any connector starts, so the first datagram that carries the node's
  // port is not missed. If the port is already taken, the whole bench exits.
  Hub() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 16 * 1024 * 1024;
    // Beyond the system's limit where allowed (root); the limit otherwise,
    // where replies may be lost here rather than by the node (the report
    // says which buffer overflowed).
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      std::fprintf(stderr, "bench: the hub's receive buffer is the system's limit\n");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3639);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("bench: cannot listen on 127.0.0.1:3639");
      std::exit(1);
    }
    // With a 100 ms receive timeout, recv returns regularly even when nothing arrives. The loop
    // then sees stop_, and the destructor's join ends within about that time.
    timeval wait{0, 100000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader_ = std::thread([this] {
      // The buffer is larger than any UDP payload, so a datagram is never cut short here.
      char buffer[70000];
      while (!stop_) {
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        std::string text(buffer, size_t(n));
        // The first datagram containing "port=N" fixes the node's port, and later ones are ignored
        // once it is nonzero. For example, "port=40123" sets 40123.
        if (port_ == 0) {
          std::smatch match;
          if (std::regex_search(text, match, std::regex("port=(\\d+)")))
            port_ = std::stoi(match[1]);
        }
        if (text.find("class=RID.Echo") != std::string::npos) CountEcho(text);
        if (text.find("class=xAP-x10.Event") != std::string::npos) {
          events_.fetch_add(1);
          // The reader thread stamps the event's arrival itself, so a latency does not include the
          // main thread's polling delay.
          lastEvent_ = Clock::now().time_since_epoch().count();
        }
      }
    });
  }
  ~Hub() {
    stop_ = true;
    reader_.join();
    close(fd_);
  }
  // This is zero until a datagram with "port=" has arrived.
  int NodePort() const { return port_; }
  // Echo replies that answer a numbered query ("Query=qN") not answered
  // before; a reply to no query sent, or a second reply, counts as wrong.
  long Echoes() const { return echoes_; }
  long WrongEchoes() const { return wrongEchoes_; }
  // This is the size of answered_. Query numbers 0 up to this minus one are tracked, and EchoRun
  // caps its numbering here.
  static constexpr size_t kMaxQueries = 4'000'000;
  long Events() const { return events_; }
  Clock::time_point LastEvent() const {
    return Clock::time_point(Clock::duration(lastEvent_.load()));
  }

 private:
  // It reads the decimal number after "Response=q", which is 10 characters long, so "Response=q42"
  // marks slot 42. A reply without that text, with a number beyond answered_, or with one already
  // marked counts as wrong.
  void CountEcho(const std::string& text) {
    size_t at = text.find("Response=q");
    char* end = nullptr;
    long number = at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 10, &end, 10);
    if (number < 0 || size_t(number) >= answered_.size() || answered_[size_t(number)]) {
      ++wrongEchoes_;
      return;
    }
    answered_[size_t(number)] = 1;
    ++echoes_;
  }

  int fd_;
  // There is one flag per query number, touched only on the reader thread, so it needs no atomics.
  std::vector<uint8_t> answered_ = std::vector<uint8_t>(kMaxQueries);  // by the reader thread
  std::atomic<long> wrongEchoes_{0};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int> port_{0};
  std::atomic<long> echoes_{0};
  std::atomic<long> events_{0};
  // The steady clock's raw tick count is kept so that it fits in an atomic. It stays zero until
  // the first event.
  std::atomic<Clock::rep> lastEvent_{0};
};

// Runs the connector headless in simulation mode as a child process with its own temporary base
// directory. Its config points both the interface and broadcast at loopback, so its traffic
// reaches the bench's hub.
struct Connector {
  QProcess process;
  std::string base;
  explicit Connector(const QStringList& pacing) {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char pattern[] = "/tmp/vok-bench-XXXXXX";
    base = mkdtemp(pattern);
    std::filesystem::create_directories(base + "/Config");
    std::ofstream(base + "/Config/vokXap.ini")
        << "[Interface]\nInterfaceAddress=127.0.0.1\nBroadcastAddress=127.0.0.1\n";
    process.start(
        XAPVOK_PROGRAM,
        QStringList{"--headless", "--simulate", "--base", QString::fromStdString(base)} + pacing);
    // This only waits for the process to start, not for its socket; Node waits for the port
    // separately.
    process.waitForStarted();
  }
  // The temporary directory is removed once the process has ended or the 10 s wait has run out.
  ~Connector() {
    process.terminate();
    process.waitForFinished(10000);
    std::filesystem::remove_all(base);
  }
  // Reads a whole /proc file of the child, such as "stat" or "status", as text.
  std::string Proc(const char* file) const {
    std::ifstream in("/proc/" + std::to_string(process.processId()) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// It is declared here so that Node's constructor can call it.
void WaitForPort(const Hub& hub);

// A connector started behind the bench's hub, settled, with a socket of
// the bench's own aimed at its receive port.
struct Node {
  // hub is declared before connector, so the hub is bound before the connector starts and is
  // destroyed after the connector is stopped.
  Hub hub;
  Connector connector;
  int fd = -1;
  sockaddr_in address{};

  explicit Node(const QStringList& pacing = {"--frame-wait", "0"}) : connector(pacing) {
    WaitForPort(hub);
    // Half a second after the port is known gives the connector time to settle before anything is
    // measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(hub.NodePort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~Node() { close(fd); }
  // Sends from the bench's own socket directly to the node's receive port.
  void Send(const std::string& datagram) {
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  }
};

// Polls every 5 ms for up to 10 s, and exits the whole bench if no port was heard.
void WaitForPort(const Hub& hub) {
  auto until = Clock::now() + std::chrono::seconds(10);
  while (hub.NodePort() == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (hub.NodePort() == 0) {
    std::fprintf(stderr, "bench: the connector did not start\n");
    std::exit(1);
  }
}

double Percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[size_t(q * double(values.size() - 1) + 0.5)];
}

int Latency() {
  Node node;
  Hub& hub = node.hub;
  std::string request = Message("xAP-X10.request", "xAP-X10.request", "device=A1\ncommand=on\n");
  std::vector<double> latencies;
  int unanswered = 0;
  for (int i = 0; i < 30; ++i) {
    // Any event beyond this count is taken as the answer to this request.
    long before = hub.Events();
    auto sent = Clock::now();
    node.Send(request);
    // Polls every 200 µs for up to 5 s.
    while (hub.Events() == before && Clock::now() - sent < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A request without its event is a failure, not the previous event's time.
    if (hub.Events() == before) {
      ++unanswered;
      continue;
    }
    // The reader's own arrival time is used, not the moment this loop noticed the new count.
    latencies.push_back(std::chrono::duration<double, std::milli>(hub.LastEvent() - sent).count());
    // Waits 100 ms between requests, so each event belongs to one request.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (latencies.empty()) {
    std::printf("request latency: no request of 30 got its event within 5 s\n");
    return 1;
  }
  if (unanswered > 0)
    std::printf("request latency: %d of 30 requests got no event within 5 s\n", unanswered);
  std::printf(
      "request latency (X10 request to xAP-x10.Event, --frame-wait 0, --simulate), n=%zu:\n"
      "  min %.1f  median %.1f  p90 %.1f  max %.1f ms   (target: median <= 250 ms;\n"
      "  replaced: 209 ms with a millisecond tick counter)\n",
      latencies.size(), Percentile(latencies, 0), Percentile(latencies, 0.5),
      Percentile(latencies, 0.9), Percentile(latencies, 1));
  return 0;
}

// With --frame-gap 1000: a request after a quiet spell is confirmed by its
// event, and the two frames of one request keep the gap between them.
int GapLatency() {
  Node node({"--frame-gap", "1000"});
  Hub& hub = node.hub;
  // Waits up to 5 s from sent for the event count to reach count. It returns when the loop saw it,
  // within about 200 µs, or nothing on a timeout.
  auto waitForEvents = [&](long count, Clock::time_point sent) {
    while (hub.Events() < count && Clock::now() - sent < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return hub.Events() >= count ? std::optional(Clock::now()) : std::nullopt;
  };
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::string one = Message("xAP-X10.request", "xAP-X10.request", "device=A1\ncommand=on\n");
  std::string two = Message("xAP-X10.request", "xAP-X10.request", "device=A1,A2\ncommand=on\n");
  std::vector<double> latencies, apart;
  int unanswered = 0;
  for (int i = 0; i < 10; ++i) {
    // The quiet spell is longer than the 1000 ms gap, so no pause should remain before the frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a quiet spell
    long before = hub.Events();
    auto sent = Clock::now();
    // Even rounds name one device and expect one event. Odd rounds name A1 and A2 and expect two
    // events, whose spacing goes into apart.
    node.Send(i % 2 == 0 ? one : two);
    std::optional<Clock::time_point> first = waitForEvents(before + 1, sent);
    if (!first) {
      ++unanswered;
      continue;
    }
    latencies.push_back(ms(*first - sent));
    if (i % 2 == 1) {
      std::optional<Clock::time_point> second = waitForEvents(before + 2, sent);
      if (second) apart.push_back(ms(*second - *first));
      // A missing second event counts as unanswered, but the first event's latency is kept.
      if (!second) ++unanswered;
    }
  }
  // Both figures are needed: without an odd round that got both events there is no median for
  // apart.
  if (latencies.empty() || apart.empty()) {
    std::printf("gap latency: the requests got no events within 5 s\n");
    return 1;
  }
  if (unanswered > 0) std::printf("gap latency: %d events missing\n", unanswered);
  std::printf(
      "request latency after a quiet spell (--frame-gap 1000, --simulate), n=%zu:\n"
      "  min %.1f  median %.1f  max %.1f ms   (target: median <= 350 ms; replaced: about 2,200 ms\n"
      "  with the default 2000 ms pause before every frame)\n"
      "two frames of one request, event to event, n=%zu: median %.1f ms\n"
      "  (target: 1000 ms + one frame of about 80 ms)\n",
      latencies.size(), Percentile(latencies, 0), Percentile(latencies, 0.5),
      Percentile(latencies, 1), apart.size(), Percentile(apart, 0.5));
  return 0;
}

// Sends numbered echo queries at a steady rate for some seconds; says how
// many of them got their own reply, and how many replies matched none.
long EchoRun(int rate, int seconds, long& sent, long& wrong) {
  // Each run gets a fresh connector and hub, so query numbers and answered flags start from zero.
  Node node;
  sent = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::seconds(seconds);
  for (auto now = start; now < end; now = Clock::now()) {
    // This is the number of queries due at the steady rate. For example, 50,000/s after 0.2 s
    // gives 10,000, and sending catches up in bursts between 200 µs sleeps. The cap keeps numbers
    // inside answered_.
    long due = std::min(long(std::chrono::duration<double>(now - start).count() * rate),
                        long(Hub::kMaxQueries));
    for (; sent < due; ++sent) {
      node.Send(Message("RID.Echo", "Echo.Query", "Query=q" + std::to_string(sent) + "\n"));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // After sending stops, the last replies get up to 5 s, and the wait ends early once every query
  // is answered.
  auto settle = Clock::now() + std::chrono::seconds(5);
  while (node.hub.Echoes() < sent && Clock::now() < settle)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  wrong = node.hub.WrongEchoes();
  return node.hub.Echoes();
}

int Receive() {
  std::printf(
      "receive rate: numbered echo queries at a steady rate for 10 s, each one answered?\n");
  int best = 0;
  // Rates rise until the first run with a loss or a wrong reply. best keeps the last clean rate,
  // or 0 if the first rate fails.
  for (int rate : {10000, 25000, 50000, 75000, 100000, 150000, 200000}) {
    long sent = 0;
    long wrong = 0;
    long answered = EchoRun(rate, 10, sent, wrong);
    bool all = answered == sent && wrong == 0;
    std::printf("  %6d/s: sent %ld, answered %ld, wrong replies %ld%s\n", rate, sent, answered,
                wrong, all ? "" : "  (lost or wrong)");
    // Flushed so each line appears while the next 10 s run is going.
    std::fflush(stdout);
    if (!all) break;
    best = rate;
  }
  std::printf(
      "  highest rate with none lost: %d/s   (target: >= 50000/s; replaced: 75000/s, replies\n"
      "  counted, not matched)\n",
      best);
  return 0;
}

// Finds "name:" in /proc status text and reads the number after it, with atol skipping the spaces.
// It returns -1 if the name is absent; VmRSS and VmHWM are in kB.
long Field(const std::string& text, const std::string& name) {
  size_t at = text.find(name + ":");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + name.size() + 1);
}

long CpuMilliseconds(const std::string& stat) {
  // Fields 14 and 15 (utime, stime) after the command name in parentheses.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // Counting starts at field 3 because the text after ") " begins with the state. Using rfind
  // keeps a command name that contains ')' from shifting the count.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());
  }
  // Converts clock ticks to milliseconds: at 100 ticks per second, 7 ticks give 70 ms.
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

int Idle(int seconds) {
  Node node({"--frame-wait", "2000"});
  Connector& connector = node.connector;
  // Two more seconds pass after Node's own settling, so start-up work falls outside the measured
  // window.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long cpu0 = CpuMilliseconds(connector.Proc("stat"));
  std::string status0 = connector.Proc("status");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long cpu1 = CpuMilliseconds(connector.Proc("stat"));
  std::string status1 = connector.Proc("status");
  // Voluntary and involuntary switches both count, each as the difference between the two samples.
  long wakeups =
      Field(status1, "voluntary_ctxt_switches") - Field(status0, "voluntary_ctxt_switches") +
      Field(status1, "nonvoluntary_ctxt_switches") - Field(status0, "nonvoluntary_ctxt_switches");
  std::printf(
      "idle cost of the headless connector over %d s:\n"
      "  CPU time %ld ms (target <= 10 ms; replaced: 0 ms), context switches %ld (its heartbeat\n"
      "  timer ticks every 60 s), resident memory %ld kB (target <= 20 MB; replaced: 19.0 to\n"
      "  19.5 MB)\n",
      seconds, cpu1 - cpu0, wakeups, Field(status1, "VmRSS"));
  return 0;
}

// The kinds of a hostile flood, in turn: requests for another node,
// heartbeats, CR LF text, 65,000-byte messages of 3,000 items, 40,000-byte
// runs of "}" lines and random bytes.
std::vector<std::string> FloodKinds() {
  std::vector<std::string> kinds;
  kinds.push_back(
      "xap-header\n{\nv=12\nhop=1\nuid=FF00\nclass=xAP-X10.request\n"
      "source=a.b.c\ntarget=vok.CM17A.OTHERPC\n}\nxAP-X10.request\n{\n"
      "device=A1\ncommand=on\n}\n");
  kinds.push_back(
      "xap-hbeat\n{\nv=12\nhop=1\nuid=FF00\nclass=xap-hbeat.alive\nsource=a.b.c\n"
      "interval=60\nport=1\n}\n");
  kinds.push_back("xap-header\r\n{\r\nclass=RID.Echo\r\n}\r\nEcho.Query\r\n{\r\nQuery=x\r\n}\r\n");
  std::string items = "xap-header\n{\nclass=Big.One\nsource=a.b.c\n}\nBlk\n{\n";
  // Items are added until the text reaches 64,900 bytes or 3,000 items, whichever comes first.
  for (int i = 0; items.size() < 64900 && i < 3000; ++i)
    items += "item" + std::to_string(i) + "=x\n";
  kinds.push_back(items + "}\n");
  std::string braces = "xap-header\n{\n";
  while (braces.size() < 40000) braces += "}\n";
  kinds.push_back(braces);
  // A fixed seed makes the noise the same bytes on every run.
  std::mt19937 random(7);
  std::string noise(300, ' ');
  for (char& c : noise) c = char(random());
  kinds.push_back(noise);
  return kinds;
}

// Cycles through the kinds in order, one datagram each. A stop flag, when given, is checked before
// every send, so another thread can end the flood early.
void Flood(Node& node, int count, const std::atomic<bool>* stop = nullptr) {
  std::vector<std::string> kinds = FloodKinds();
  for (int i = 0; i < count && (stop == nullptr || !*stop); ++i) {
    node.Send(kinds[size_t(i) % kinds.size()]);
  }
}

int Floods() {
  std::printf("floods of 100,000 hostile datagrams, sent as fast as one local sender can:\n");
  {
    Node node;
    // Numbered probes: only a reply to one of them counts, not the replies
    // to the echo queries among the flood.
    long probe = 0;
    auto echo = [&] {
      return Message("RID.Echo", "Echo.Query", "Query=q" + std::to_string(probe++) + "\n");
    };
    // The first probe and the 500 ms wait come before the idle memory is read, so the baseline is
    // taken after the connector has handled one echo query.
    node.Send(echo());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long idle = Field(node.connector.Proc("status"), "VmRSS");
    // The baseline is read after the wait, so a reply to the first probe that has arrived by then
    // is already included. Only a later probe's reply moves the count past it.
    long echoesBefore = node.hub.Echoes();
    Flood(node, 100000);
    auto ended = Clock::now();
    // The high-water mark is read right after sending ends and again after the probe loop, and the
    // larger value is kept.
    long peak = Field(node.connector.Proc("status"), "VmHWM");
    // An echo query every 250 ms until one is answered.
    double answeredAfter = -1;
    // The first probe goes out at once and later ones every 250 ms. The loop gives up 60 s after
    // the flood ended.
    for (auto sent = Clock::now(); Clock::now() - ended < std::chrono::seconds(60);) {
      if (Clock::now() >= sent) {
        node.Send(echo());
        sent += std::chrono::milliseconds(250);
      }
      if (node.hub.Echoes() > echoesBefore) {
        answeredAfter = std::chrono::duration<double>(Clock::now() - ended).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    peak = std::max(peak, Field(node.connector.Proc("status"), "VmHWM"));
    if (answeredAfter < 0) {
      std::printf("  echo NOT answered within 60 s after the flood ended   (target: within 2 s)\n");
    } else {
      std::printf(
          "  echo answered %.2f s after the flood ended   (target: within 2 s;\n"
          "  replaced: 0.30 s, any echo reply counted)\n",
          answeredAfter);
    }
    std::printf(
        "  peak resident memory %ld kB above idle (%ld kB)   (target: within 64 MB;\n"
        "  replaced: 4.8 MB)\n",
        peak - idle, idle);
  }
  {
    Node node;
    std::atomic<bool> stop{false};
    std::thread sender([&] { Flood(node, 100000, &stop); });
    // The connector is asked to stop 300 ms into the flood.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto asked = Clock::now();
    // QProcess::terminate sends SIGTERM on Unix, and the wait that follows allows up to 10 s.
    node.connector.process.terminate();
    bool ended = node.connector.process.waitForFinished(10000);
    double took = std::chrono::duration<double>(Clock::now() - asked).count();
    // The sender is stopped only after the connector has ended or the wait has run out, so the
    // flood continues throughout the shutdown.
    stop = true;
    sender.join();
    // exitCode is read only if the process ended; otherwise -1 is printed.
    std::printf(
        "  SIGTERM in the middle of a flood: %s with status %d after %.2f s   (target: "
        "status 0 within 3 s; replaced: 0.02 s)\n",
        ended ? "ended" : "still running", ended ? node.connector.process.exitCode() : -1, took);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // The first argument picks one test, defaulting to "all". For idle, a second argument gives the
  // seconds, defaulting to 60.
  std::string what = argc > 1 ? argv[1] : "all";
  std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
  // The tests' return values are not used, and main returns 0 either way.
  if (what == "latency" || what == "all") Latency();
  if (what == "gap" || what == "all") GapLatency();
  if (what == "receive" || what == "all") Receive();
  if (what == "flood" || what == "all") Floods();
  if (what == "idle" || what == "all") Idle(argc > 2 ? std::atoi(argv[2]) : 60);
  return 0;
}
