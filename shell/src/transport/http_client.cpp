/*
 * Runs HTTPS requests on one background thread through curl's multi interface and reports each
 * result through a callback. start configures an easy handle inside a Transfer and passes it to
 * the loop thread through the shared Mailbox, which also queues cancels by transfer id; both
 * queues are read under the Mailbox mutex. The loop adds new transfers, removes cancelled ones,
 * drives curl, and calls finish for each ended transfer, so done callbacks for queued transfers
 * run on the loop thread. The destructor sets stopping, wakes and joins the loop, then marks the
 * mailbox dead so late cancel callbacks no longer wake the multi handle.
 */
#include "transport/http_client.hpp"

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <thread>

#include "transport/text.hpp"

namespace quorv::transport {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init runs exactly once per process, however many clients are created.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Case-insensitive, so a caller's "accept" header still stops start from blanking Accept.
bool has_header(const HttpRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (iequals(n, name)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) out.push_back(v);
  }
  return out;
}

// Everything one request owns; curl's callbacks get a raw pointer to it, so it must stay at one
// address from start until finish destroys it, which the unique_ptr moves between containers
// allow.
struct Transfer {
  std::uint64_t id = 0;
  EasyPtr easy;
  SlistPtr header_list;
  std::string body;
  HttpResponse response;
  // Set once a status of 200 or more is seen; only then does the following blank line mark the
  // head as received.
  bool final_status = false;
  HttpClient::Done done;
  runtime::CancelSignal::Registration registration;

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto& r = t->response;
    // For "HTTP/1.1 200 OK", the three characters after the first space give 200. A status line
    // with no space, or too short, leaves status 0.
    if (line.substr(0, 5) == "HTTP/") {
      // A new reply head (an interim 1xx reply comes before the final one).
      r.headers.clear();
      r.head_received = false;
      const size_t sp = line.find(' ');
      long status = 0;
      if (sp != std::string_view::npos && line.size() >= sp + 4) {
        for (size_t i = sp + 1; i < sp + 4; ++i) {
          // Returning a count other than n makes curl abort the transfer, which then finishes as
          // Failed.
          if (line[i] < '0' || line[i] > '9') return 0;
          status = status * 10 + (line[i] - '0');
        }
      }
      r.status = status;
      t->final_status = status >= 200;
    } else if (line.empty()) {
      // The blank line after a 1xx head does not mark the head received; the next status line
      // starts over.
      if (t->final_status) r.head_received = true;
    } else if ((line.front() == ' ' || line.front() == '\t') && !r.headers.empty()) {
      r.headers.back().second += ' ';
      r.headers.back().second += trim_whitespace(line);
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      // Lines without a colon are dropped, and repeated names stay as separate entries for
      // header_values.
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_whitespace(line.substr(colon + 1))));
    }
    return n;
  }

  // Ends a transfer on which no byte moved, either way, for the whole low-speed window. (curl's
  // own low-speed limit averages over several seconds, which stretches the window.)
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t last_down = 0, last_up = 0;
  std::chrono::seconds stall_window{30};

  // curl calls this repeatedly, idle or not; a nonzero return aborts the transfer, which then ends
  // as Failed. Any change in either byte count restarts the window.
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down != t->last_down || up != t->last_up) {
      t->last_down = down;
      t->last_up = up;
      t->last_activity = now;
      return 0;
    }
    return now - t->last_activity >= t->stall_window ? 1 : 0;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->response.body.append(data, size * count);
    return size * count;
  }
};

// What the cancelling threads may touch: it outlives the client while callbacks hold it.
struct Mailbox {
  std::mutex mutex;
  // Cleared only by the destructor after the loop has stopped; wake checks it so a cancel arriving
  // later never calls into the multi handle.
  bool alive = true;
  bool stopping = false;
  CURLM* multi = nullptr;
  // Transfers handed over by start and ids of cancelled transfers; the loop empties both at the
  // top of each round.
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::vector<std::uint64_t> cancels;

  void wake() {
    if (alive && multi) curl_multi_wakeup(multi);
  }
};

struct HttpClient::Impl {
  HttpOptions options;
  MultiPtr multi;
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  std::map<CURL*, std::unique_ptr<Transfer>> running;
  std::uint64_t next_id = 0;
  std::thread thread;

  // Drops the cancel registration and fills in the outcome, then calls done last, after the
  // transfer is destroyed; a cancelled reply never reports a received head.
  void finish(std::unique_ptr<Transfer> t, HttpResponse::Outcome outcome) {
    t->registration.reset();
    t->response.outcome = outcome;
    if (outcome == HttpResponse::Outcome::Cancelled) t->response.head_received = false;
    auto done = std::move(t->done);
    HttpResponse response = std::move(t->response);
    t.reset();  // the handle goes back before the answer, so its connection can be reused at once
    done(std::move(response));
  }

  void loop() {
    while (true) {
      std::vector<std::unique_ptr<Transfer>> incoming;
      std::vector<std::uint64_t> cancels;
      {
        std::lock_guard lock(mailbox->mutex);
        // Checked before new work is taken, so once stopping is set no further transfers are added
        // to curl.
        if (mailbox->stopping) break;
        incoming.swap(mailbox->incoming);
        cancels.swap(mailbox->cancels);
      }
      for (auto& t : incoming) {
        CURL* easy = t->easy.get();
        // A handle that curl refuses is answered at once as Failed.
        if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
          finish(std::move(t), HttpResponse::Outcome::Failed);
          continue;
        }
        running.emplace(easy, std::move(t));
      }
      // Incoming transfers are added before cancels are applied, so a cancel queued in the same
      // round as its transfer still finds it; an id that has already finished is ignored.
      for (const auto id : cancels) {
        for (auto it = running.begin(); it != running.end(); ++it) {
          if (it->second->id == id) {
            curl_multi_remove_handle(multi.get(), it->first);
            auto t = std::move(it->second);
            running.erase(it);
            finish(std::move(t), HttpResponse::Outcome::Cancelled);
            break;
          }
        }
      }
      int still = 0;
      curl_multi_perform(multi.get(), &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi.get(), easy);
        auto it = running.find(easy);
        if (it == running.end()) continue;
        auto t = std::move(it->second);
        running.erase(it);
        // A clean curl result without a complete final head, such as a connection closed after a
        // 1xx reply, counts as Failed.
        const bool ok = code == CURLE_OK && t->response.head_received;
        finish(std::move(t), ok ? HttpResponse::Outcome::Complete : HttpResponse::Outcome::Failed);
      }
      // Sleeps until socket activity or a wakeup from start, a cancel or the destructor, and for
      // one second at most.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    // Stopping: whoever still waits gets a failure rather than silence.
    std::vector<std::unique_ptr<Transfer>> rest;
    {
      std::lock_guard lock(mailbox->mutex);
      rest.swap(mailbox->incoming);
    }
    for (auto& [easy, t] : running) {
      curl_multi_remove_handle(multi.get(), easy);
      rest.push_back(std::move(t));
    }
    running.clear();
    for (auto& t : rest) finish(std::move(t), HttpResponse::Outcome::Failed);
  }
};

// The loop thread starts last, after the multi handle and the mailbox pointer are set, because it
// uses both at once.
HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->options = std::move(options);
  impl_->multi.reset(curl_multi_init());
  impl_->mailbox->multi = impl_->multi.get();
  impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

// Stopping is set and the loop woken under the mutex. After the join, alive is cleared under the
// same mutex so a cancel callback still holding the mailbox cannot wake a multi handle that is
// about to be freed.
HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mailbox->mutex);
    impl_->mailbox->stopping = true;
    impl_->mailbox->wake();
  }
  impl_->thread.join();
  std::lock_guard lock(impl_->mailbox->mutex);
  impl_->mailbox->alive = false;
}

void HttpClient::start(HttpRequest request, const runtime::CancelSignal& cancel, Done done) {
  auto t = std::make_unique<Transfer>();
  t->done = std::move(done);
  t->easy.reset(curl_easy_init());
  // Without an easy or multi handle, the caller is answered at once, on the calling thread, with a
  // default HttpResponse.
  if (!t->easy || !impl_->multi) {
    t->done(HttpResponse{});
    return;
  }
  CURL* h = t->easy.get();
  const HttpOptions& o = impl_->options;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only https, no redirect following and HTTP/1.1; NOSIGNAL keeps curl from using signals, which
  // matters when it runs off the main thread.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  // The stall window takes the place of curl's own low-speed limit; on_progress runs only because
  // NOPROGRESS is turned off.
  t->stall_window = o.low_speed_time;
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(o.idle_connection_age.count()));
  // Proxy CONNECT reply heads are kept out of on_header, so the status and headers it records are
  // the server's.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!o.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());

  // A GET or HEAD that has a body goes through the body branch and is sent with the custom method.
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD" && !request.body) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // The body lives in the transfer: curl reads it in place.
    t->body = request.body.value_or(std::string{});
    // POSTFIELDS does not copy, so the body is first copied into the transfer, which lives until
    // finish; giving the size first keeps embedded zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->body.data());
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Exactly the caller's headers: curl's own Accept, Expect and form Content-Type are removed.
  curl_slist* list = nullptr;
  // If an append fails, the list built so far is kept and only that one header is left out.
  const auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next) list = next;
  };
  for (const auto& [name, value] : request.headers) add(name + ": " + value);
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // A bare "Name:" line tells curl to drop its own header of that name.
    if (!has_header(request, name)) add(std::string(name) + ":");
  }
  t->header_list.reset(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

  std::weak_ptr<Mailbox> weak = impl_->mailbox;
  // Ids come from a counter guarded by the mailbox mutex, so concurrent start calls get distinct
  // ids; a cancel carries only this id, never a pointer.
  std::uint64_t id;
  {
    std::lock_guard lock(impl_->mailbox->mutex);
    id = ++impl_->next_id;
    t->id = id;
  }
  // Registered before the transfer is handed over: a cancel that comes first is queued after it.
  auto registration = cancel.on_cancel([weak, id] {
    // The weak pointer makes a cancel arriving after the client is gone do nothing.
    if (auto box = weak.lock()) {
      std::lock_guard lock(box->mutex);
      box->cancels.push_back(id);
      box->wake();
    }
  });
  t->registration = std::move(registration);
  {
    std::lock_guard lock(impl_->mailbox->mutex);
    // A transfer started while the client is stopping is not queued: the handle and registration
    // are released, and done gets a default HttpResponse on the calling thread.
    if (!impl_->mailbox->stopping) {
      impl_->mailbox->incoming.push_back(std::move(t));
      impl_->mailbox->wake();
      return;
    }
  }
  auto done_now = std::move(t->done);
  t.reset();
  done_now(HttpResponse{});
}

}  // namespace quorv::transport
