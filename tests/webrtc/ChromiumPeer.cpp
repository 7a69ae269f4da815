/*
 * Runs a headless Chromium as a child process and drives one page in it with DevTools commands,
 * sent as JSON over a pair of pipes. Each request writes a numbered command and blocks until a
 * reader thread has filed the reply with the same number, so the asynchronous protocol looks
 * synchronous to the test. ICE candidates come unasked: the page pushes them through a binding,
 * and the reader queues them until the test collects them. The mutex guards what both threads
 * touch: replies, candidates and the end-of-pipe flag. start() has to succeed before anything
 * else, and reset() has to make a connection before the offer, answer, candidate and statistics
 * calls.
 */
#include "ChromiumPeer.h"

#include "LoopbackPeers.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace webrtctest {

namespace {

// The page: a moving picture drawn on a canvas and a 440-Hz tone, sent by
// whichever RTCPeerConnection reset() made last. Needs no camera, microphone
// or secure origin.
const char* const kPageScript = R"js(
(() => {
  const tell = message => toTest(JSON.stringify(message));
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 180;
  const paint = canvas.getContext('2d');
  let n = 0;
  setInterval(() => {
    paint.fillStyle = `hsl(${(n * 7) % 360}, 80%, 50%)`;
    paint.fillRect(0, 0, 320, 180);
    paint.fillStyle = '#fff';
    paint.fillRect((n * 5) % 300, 80, 20, 20);
    n++;
  }, 33);
  const video = canvas.captureStream(30).getVideoTracks()[0];
  const sound = new AudioContext();
  const tone = sound.createOscillator();
  tone.frequency.value = 440;
  const out = sound.createMediaStreamDestination();
  tone.connect(out);
  tone.start();
  const audio = out.stream.getAudioTracks()[0];
  let pc = null;
  window.zt = {
    reset() {
      if (pc) pc.close();
      pc = new RTCPeerConnection({bundlePolicy: 'max-bundle'});
      const stream = new MediaStream([audio, video]);
      pc.addTrack(audio, stream);
      pc.addTrack(video, stream);
      pc.onicecandidate = e => {
        if (e.candidate && e.candidate.candidate)
          tell({sdp: e.candidate.candidate, mid: e.candidate.sdpMid, line: e.candidate.sdpMLineIndex});
      };
      return true;
    },
    async offer(iceRestart) {
      await pc.setLocalDescription(await pc.createOffer({iceRestart}));
      return pc.localDescription.sdp;
    },
    async answer(sdp) {
      await pc.setRemoteDescription({type: 'offer', sdp});
      await pc.setLocalDescription(await pc.createAnswer());
      return pc.localDescription.sdp;
    },
    async accept(sdp) {
      await pc.setRemoteDescription({type: 'answer', sdp});
      return true;
    },
    async candidate(c) {
      await pc.addIceCandidate({candidate: c.sdp, sdpMid: c.mid, sdpMLineIndex: c.line});
      return true;
    },
    async received() {
      let frames = 0, packets = 0;
      (await pc.getStats()).forEach(s => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') frames += s.framesDecoded || 0;
        if (s.type === 'inbound-rtp' && s.kind === 'audio') packets += s.packetsReceived || 0;
      });
      return {frames, packets};
    },
  };
  return typeof RTCPeerConnection;
})()
)js";

// Only the first command gets the long bound, since its reply also waits for the browser to come
// up.
constexpr auto kStartBound = 30s;
constexpr auto kCallBound = 10s;

} // namespace

// The order matters: end the child, join the reader, and only then close the descriptor the reader
// uses.
ChromiumPeer::~ChromiumPeer()
{
    // Chromium ends when its pipe closes; the stop makes sure.
    if (toBrowser_ >= 0)
        ::close(toBrowser_);
    // The reader sits in a blocking read that ends when Chromium's end of the reply pipe closes,
    // so the process has to be gone before the join.
    process_.stop(2000);
    // Not joinable when start() failed before it made the thread.
    if (reader_.joinable())
        reader_.join();
    // Closed after the join, so the reader cannot read from a number that has since been given to
    // another file.
    if (fromBrowser_ >= 0)
        ::close(fromBrowser_);
}

bool ChromiumPeer::start(std::string& error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (program.isEmpty()) {
        error = "chromium is not installed (Debian's package chromium)";
        return false;
    }
    if (!profile_.isValid()) {
        error = "no folder for Chromium's profile";
        return false;
    }
    // In each pair, [0] is the reading end and [1] the writing end: Chromium gets commands[0] and
    // replies[1], the test keeps the other two.
    int commands[2];
    int replies[2];
    // Close-on-exec keeps the test's own ends out of the child. A Chromium holding a copy of
    // commands[1] would not see its command pipe close when the destructor closes ours.
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
        error = "no pipe for Chromium's DevTools";
        return false;
    }
    // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes replies
    // and events to descriptor 4.
    process_.passDescriptor(commands[0], 3);
    process_.passDescriptor(replies[1], 4);
    const QStringList args = {
        QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile_.filePath(QStringLiteral("profile")),
        QStringLiteral("--remote-debugging-pipe"), QStringLiteral("--enable-logging=stderr"),
        // The tone plays without a click; candidates on loopback, with their
        // addresses rather than mDNS names.
        QStringLiteral("--autoplay-policy=no-user-gesture-required"),
        QStringLiteral("--allow-loopback-in-peer-connection"),
        QStringLiteral("--disable-features=WebRtcHideLocalIpsWithMdns"), QStringLiteral("about:blank")};
    // Nothing of it outside its folder (its crash database would go to the home's settings).
    const QString home = profile_.filePath(QStringLiteral("home"));
    const QStringList env = {QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + home + "/.config",
                             QStringLiteral("XDG_CACHE_HOME=") + home + "/.cache"};
    // The child's two ends are closed here right after the launch, whether or not it worked. Were
    // replies[1] left open in this process, the reader would not see the end of the pipe when
    // Chromium exits.
    const bool started = process_.start(program, args, profile_.filePath(QStringLiteral("chromium.log")), env);
    ::close(commands[0]);
    ::close(replies[1]);
    // Stored before the result is checked, so that the destructor closes them after a failed
    // launch too.
    toBrowser_ = commands[1];
    fromBrowser_ = replies[0];
    if (!started) {
        error = "chromium could not be started";
        return false;
    }
    // Must run before the first call(), which waits for a reply that only this thread can file.
    reader_ = std::thread([this] { readReplies(); });

    // The last argument is false because no session exists yet: this command and the attach below
    // go to the browser itself, not to a page.
    const auto targets = call("Target.getTargets", nlohmann::json::object(), error, false);
    if (!targets)
        return false;
    std::string page;
    for (const auto& t : targets->value("targetInfos", nlohmann::json::array()))
        if (t.value("type", "") == "page")
            page = t.value("targetId", "");
    if (page.empty()) {
        error = "Chromium opened no page";
        return false;
    }
    // With flatten, the page's messages travel on this same pipe as ordinary messages marked with
    // a sessionId, not wrapped inside others.
    const auto attached = call("Target.attachToTarget", {{"targetId", page}, {"flatten", true}}, error, false);
    if (!attached)
        return false;
    session_ = attached->value("sessionId", "");
    // From here on commands go to the page. The binding makes toTest() a function in the page,
    // which the script calls for each candidate.
    if (!call("Runtime.enable", nlohmann::json::object(), error) ||
        !call("Runtime.addBinding", {{"name", "toTest"}}, error))
        return false;
    // The script's value is `typeof RTCPeerConnection`, so "function" shows both that it ran to
    // its end and that the page has WebRTC.
    const auto ready = evaluate(kPageScript, error);
    if (!ready)
        return false;
    if (*ready != "function") {
        error = "the page has no RTCPeerConnection";
        return false;
    }
    return true;
}

// Body of the reader thread: splits the byte stream into messages and sorts them into replies and
// candidates until the pipe ends or fails.
void ChromiumPeer::readReplies()
{
    // Holds the start of a message whose end has not been read yet.
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, std::size_t(n));
        std::size_t end;
        // One read may bring several messages or part of one. "A\0B\0C" yields A and B here, and C
        // stays in pending until its own NUL arrives.
        while ((end = pending.find('\0')) != std::string::npos) {
            // Parsing without exceptions: malformed text gives a discarded value, which is not an
            // object and is skipped below.
            auto message = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (!message.is_object())
                continue;
            std::lock_guard lock(mutex_);
            if (message.contains("id")) {
                if (!message["id"].is_number_integer())
                    continue; // a command Chromium could not read
                const int id = message["id"].get<int>();
                // A reply that comes after its call gave up stays here. Numbers are not reused, so
                // no later call can mistake it for its own.
                replies_[id] = std::move(message);
                replied_.notify_all();
            } else if (message.value("method", "") == "Runtime.bindingCalled") {
                const auto& params = message["params"];
                if (params.value("name", "") == "toTest") {
                    // The payload is a string that itself holds JSON, the page's stringified {sdp,
                    // mid, line}, hence a second parse.
                    auto told = nlohmann::json::parse(params.value("payload", ""), nullptr, false);
                    if (told.is_object())
                        candidates_.push_back(std::move(told));
                }
            }
        }
    }
    // Set under the lock, so that a call() between checking its condition and going to sleep
    // cannot miss it. Waiting calls then fail at once and don't sit out their bound.
    std::lock_guard lock(mutex_);
    gone_ = true;
    replied_.notify_all();
}

// Sends one command and waits for its reply. Returns the reply's result, or nullopt with the
// reason in `error`.
std::optional<nlohmann::json> ChromiumPeer::call(const std::string& method, const nlohmann::json& params,
                                                 std::string& error, bool onPage)
{
    int id;
    {
        std::lock_guard lock(mutex_);
        id = ++nextId_;
    }
    nlohmann::json command = {{"id", id}, {"method", method}, {"params", params}};
    if (onPage)
        command["sessionId"] = session_;
    // NUL ends a message. dump() escapes control characters inside strings, so no other NUL can
    // occur in the bytes.
    const std::string bytes = command.dump() + '\0';
    // A pipe may take only part of a long command, such as one carrying an SDP, so the rest is
    // sent in further writes.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::write(toBrowser_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "Chromium's DevTools pipe is closed";
            return std::nullopt;
        }
        sent += std::size_t(n);
    }
    // Locked only after the write, which leaves the reader free to file messages meanwhile. A
    // reply that is already there is found at once, because the condition is checked before
    // sleeping.
    std::unique_lock lock(mutex_);
    const bool first = id <= 1;
    if (!replied_.wait_for(lock, bound(first ? kStartBound : kCallBound),
                           [&] { return gone_ || replies_.count(id) > 0; })) {
        error = method + ": Chromium did not answer";
        return std::nullopt;
    }
    // Looks for the reply, not at gone_: one that arrived just before Chromium ended still counts.
    if (!replies_.count(id)) {
        error = method + ": Chromium ended";
        return std::nullopt;
    }
    nlohmann::json reply = std::move(replies_[id]);
    replies_.erase(id);
    if (reply.contains("error")) {
        error = method + ": " + reply["error"].dump();
        return std::nullopt;
    }
    // A command without a result gives an empty object, so success is never nullopt.
    return reply.value("result", nlohmann::json::object());
}

// Runs an expression in the page and returns its value as JSON. Promises are awaited, so the
// script's async functions return their final value, and a rejection is reported like a thrown
// exception.
std::optional<nlohmann::json> ChromiumPeer::evaluate(const std::string& expression, std::string& error)
{
    const auto result = call(
        "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, error);
    if (!result)
        return std::nullopt;
    if (result->contains("exceptionDetails")) {
        const auto& details = (*result)["exceptionDetails"];
        error = details.contains("exception") ? details["exception"].value("description", details.dump())
                                              : details.dump();
        return std::nullopt;
    }
    // An expression without a JSON value, such as undefined, gives null, which still counts as
    // success.
    return (*result)["result"].value("value", nlohmann::json());
}

bool ChromiumPeer::reset(std::string& error)
{
    return evaluate("zt.reset()", error).has_value();
}

std::optional<std::string> ChromiumPeer::offer(bool iceRestart, std::string& error)
{
    const auto sdp = evaluate(std::string("zt.offer(") + (iceRestart ? "true" : "false") + ")", error);
    if (!sdp || !sdp->is_string())
        return std::nullopt;
    return sdp->get<std::string>();
}

// The SDP is dumped as a JSON string, which serves as a quoted JavaScript literal: its line breaks
// become \r\n escapes and cannot break the expression.
std::optional<std::string> ChromiumPeer::answer(const std::string& offer, std::string& error)
{
    const auto sdp = evaluate("zt.answer(" + nlohmann::json(offer).dump() + ")", error);
    if (!sdp || !sdp->is_string())
        return std::nullopt;
    return sdp->get<std::string>();
}

bool ChromiumPeer::accept(const std::string& answer, std::string& error)
{
    return evaluate("zt.accept(" + nlohmann::json(answer).dump() + ")", error).has_value();
}

// Takes the same {"sdp", "mid", "line"} object that the page reports; its JSON text is the
// argument as it stands.
bool ChromiumPeer::addCandidate(const nlohmann::json& candidate, std::string& error)
{
    return evaluate("zt.candidate(" + candidate.dump() + ")", error).has_value();
}

// The counts belong to the current connection, so they start again from zero after reset().
std::optional<ChromiumPeer::Received> ChromiumPeer::received(std::string& error)
{
    const auto counts = evaluate("zt.received()", error);
    if (!counts || !counts->is_object())
        return std::nullopt;
    return Received{counts->value("frames", 0L), counts->value("packets", 0L)};
}

// Swaps in an empty list under the lock, so each candidate is handed out once and none that
// arrives meanwhile is lost.
std::vector<nlohmann::json> ChromiumPeer::takeCandidates()
{
    std::lock_guard lock(mutex_);
    return std::exchange(candidates_, {});
}

// At most the last 4000 bytes; empty when the log cannot be opened.
std::string ChromiumPeer::logTail() const
{
    QFile log(profile_.filePath(QStringLiteral("chromium.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = log.readAll();
    return all.right(4000).toStdString();
}

} // namespace webrtctest
