#include "shell/headless/ipc_stdio.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <istream>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

#include "app/setup.h"
#include "core/json.h"
#include "core/shell_port.h"
#include "deeplink/deeplink.h"
#include "ipc/dispatcher.h"
#include "preview/norvafile.h"
#include "shell/headless/spine_fake_windows.h"

namespace headless {

namespace {

using norva::Json;

// Serialises whole lines from any thread.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(std::string_view line) {
    std::lock_guard lock(mutex_);
    put(line);
    end_line();
  }
  // One line around a reply's text, which is written as it comes, gathered into writes of a
  // good size: a reply kept as pieces is never made whole here.
  void write_around(std::string_view head, const ipc::JsonText& text, std::string_view tail) {
    constexpr std::size_t kGathered = 64 * 1024;
    std::lock_guard lock(mutex_);
    put(head);
    std::string gathered;
    gathered.reserve(kGathered);
    text.each_piece([&](std::string_view piece) {
      if (gathered.size() + piece.size() > kGathered) {
        put(gathered);
        gathered.clear();
      }
      if (piece.size() > kGathered) {
        put(piece);
      } else {
        gathered.append(piece);
      }
    });
    put(gathered);
    put(tail);
    end_line();
  }

 private:
  void put(std::string_view piece) {
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  void end_line() {
    out_ << '\n';
    out_.flush();
  }

  std::mutex mutex_;
  std::ostream& out_;
};

// The headless shell's windows: `main` exists for the life of the driver.
class HeadlessShell final : public norva::ShellPort {
 public:
  explicit HeadlessShell(std::shared_ptr<LineWriter> writer) : writer_(std::move(writer)) {}

  void emit(std::string_view event, const Json& payload) override {
    writer_->write(norva::to_json_text(Json{{"event", event}, {"payload", payload}}));
  }
  bool window_exists(std::string_view label) const override { return label == "main"; }

 private:
  std::shared_ptr<LineWriter> writer_;
};

// Counts calls still running so that the end of input waits for each to answer.
class PendingCalls {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) done_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
};

// A `norvafile` fetch as a webview would make it:
//   ->
//   {"id":7,"norvafile":{"method":"GET","url":"norvafile://localhost/...","headers":{"range":"bytes=0-9"}}}
//   <- {"id":7,"norvafile":{"body_base64":"...","headers":{"content-type":"..."},"status":206}}
// "id" is optional and echoed; header names in the answer are lower case.
void fetch_norvafile(const Json& line, const std::shared_ptr<LineWriter>& writer,
                     const std::shared_ptr<PendingCalls>& pending) {
  Json id = line.contains("id") ? line["id"] : Json(nullptr);
  const Json& fetch = line["norvafile"];
  preview::NorvafileRequest request;
  request.method = "GET";
  if (fetch.is_object()) {
    if (auto m = fetch.find("method"); m != fetch.end() && m->is_string())
      request.method = m->get<std::string>();
    if (auto u = fetch.find("url"); u != fetch.end() && u->is_string())
      request.url = u->get<std::string>();
    if (auto h = fetch.find("headers"); h != fetch.end() && h->is_object()) {
      for (const auto& [name, value] : h->items()) {
        if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
      }
    }
  }
  pending->begin();
  preview::serve_norvafile(
      std::move(request), [writer, pending, id](preview::NorvafileResponse response) {
        Json headers = Json::object();
        for (const auto& [name, value] : response.headers) headers[name] = value;
        gchar* body = g_base64_encode(reinterpret_cast<const guchar*>(response.body.data()),
                                      response.body.size());
        Json answer{
            {"body_base64", body ? body : ""}, {"headers", headers}, {"status", response.status}};
        g_free(body);
        Json out{{"norvafile", answer}};
        if (!id.is_null()) out["id"] = id;
        writer->write(norva::to_json_text(out));
        pending->end();
      });
}

std::string error_line(const Json& id, std::string_view error) {
  return norva::to_json_text(Json{{"error", error}, {"id", id}, {"ok", false}});
}

void write_reply(LineWriter& writer, const Json& id, const ipc::Reply& reply) {
  if (!reply.ok) return writer.write(error_line(id, reply.error));
  std::string head = "{\"id\":" + norva::to_json_text(id) + ",\"ok\":true,\"value\":";
  writer.write_around(head, reply.value_json, "}");
}

void handle_line(const std::string& line, const ipc::Dispatcher& dispatcher,
                 const std::shared_ptr<LineWriter>& writer,
                 const std::shared_ptr<PendingCalls>& pending) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  auto parsed = norva::parse_json(line);
  if (!parsed || !parsed->is_object()) {
    writer->write(error_line(nullptr, "request line is not a JSON object"));
    return;
  }
  const Json& request = *parsed;
  if (auto links = request.find("deeplink"); links != request.end()) {
    deeplink::handle_open_urls(*links);
    return;
  }
  if (request.contains("norvafile")) {
    fetch_norvafile(request, writer, pending);
    return;
  }
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    writer->write(error_line(id, "request line has no \"cmd\" text"));
    return;
  }
  std::string name = cmd->get<std::string>();
  std::string window = "main";
  if (auto w = request.find("window"); w != request.end() && w->is_string())
    window = w->get<std::string>();

  // "bytes" stands for a raw-bytes payload, which only a desktop shell can send for real.
  ipc::Payload payload;
  if (request.contains("bytes")) {
    payload = ipc::Payload::bytes();
  } else if (auto args = request.find("args"); args != request.end()) {
    payload = ipc::Payload::of(*args);
  } else {
    payload = ipc::Payload::of(Json::object());
  }

  pending->begin();
  bool handled =
      dispatcher.invoke(name, std::move(payload), window, [writer, pending, id](ipc::Reply reply) {
        write_reply(*writer, id, reply);
        pending->end();
      });
  if (!handled) {
    writer->write(error_line(id, ipc::not_found_text(name)));
    pending->end();
  }
}

// Ctrl+C, SIGTERM and SIGHUP stop the brain server, then end the driver as the signal would
// have. The input loop may sit in a read for ever, so the signals are served by a GLib context
// on a thread of its own. (A SIGKILL is left to the kernel: the server dies with its parent.)
gboolean on_stop_signal(gpointer data) {
  int number = GPOINTER_TO_INT(data);
  app::shutdown();
  ::signal(number, SIG_DFL);
  ::kill(::getpid(), number);
  std::_Exit(128 + number);
}

void stop_on_signals() {
  GMainContext* context = g_main_context_new();
  try {
    std::thread([context] {
      for (;;) g_main_context_iteration(context, TRUE);
    }).detach();
  } catch (const std::system_error&) {
    // Nothing would serve them: the signals keep their default action.
    g_main_context_unref(context);
    return;
  }
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    GSource* source = g_unix_signal_source_new(number);
    g_source_set_callback(source, on_stop_signal, GINT_TO_POINTER(number), nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  }
}

}  // namespace

void widen_output_pipe(int fd) {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  constexpr int kWide = 1024 * 1024;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  int size = ::fcntl(fd, F_GETPIPE_SZ);
  // Refused past the system's or the user's limit: the pipe then stays as it was.
  if (size >= 0 && size < kWide) (void)::fcntl(fd, F_SETPIPE_SZ, kWide);
#else
  (void)fd;
#endif
}

LineRead read_request_line(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  // Read a block at a time up to the line's end: a byte at a time, a line of tens of megabytes
  // would hold every line behind it for most of a second.
  std::array<char, 64 * 1024> chunk{};
  for (bool first = true;; first = false) {
    if (line.size() == max) {
      // The bound is reached: the line ends here, or it is longer and the rest is left unread.
      const int next = in.rdbuf()->sgetc();
      if (next == std::char_traits<char>::eof()) return LineRead::line;
      if (next != '\n') return LineRead::too_long;
      in.rdbuf()->sbumpc();
      return LineRead::line;
    }
    const std::size_t want = std::min(max - line.size(), chunk.size() - 1);
    in.getline(chunk.data(), static_cast<std::streamsize>(want + 1));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (!in.fail()) {
      // Ended by a newline (taken, not kept) or by the end of the input.
      line.append(chunk.data(), in.eof() ? got : got - 1);
      return LineRead::line;
    }
    if (got == 0) return first ? LineRead::end : LineRead::line;
    // The block filled before the line ended.
    line.append(chunk.data(), got);
    in.clear(in.rdstate() & ~std::ios::failbit);
  }
}

void skip_request_line(std::istream& in) {
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

int run_ipc_stdio(std::istream& in, std::ostream& out) {
  // Standard input comes tied to standard output: every read would flush the output buffer
  // outside the writer's lock while reply threads append to it, losing, doubling and gluing
  // lines. Only the writer touches the output.
  in.tie(nullptr);
  auto writer = std::make_shared<LineWriter>(out);
  auto pending = std::make_shared<PendingCalls>();
  norva::set_shell(std::make_shared<HeadlessShell>(writer));
  install_spine_fake_windows();
  stop_on_signals();
  app::setup();

  ipc::Dispatcher dispatcher;
  std::string line;
  for (LineRead got; (got = read_request_line(in, line)) != LineRead::end;) {
    if (got == LineRead::too_long) {
      // Refused at once; the rest of the line is dropped as it comes.
      writer->write(error_line(nullptr, "request line is longer than 16 MiB"));
      skip_request_line(in);
      continue;
    }
    handle_line(line, dispatcher, writer, pending);
  }

  pending->wait_all();
  app::shutdown();
  return 0;
}

}  // namespace headless
