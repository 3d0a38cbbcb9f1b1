// Preloaded into the app by the drain benchmark (DETAIL=1) to see where an upload's time goes
// inside the shell. It wraps four calls the shell makes for every page request and writes, per
// upload, a line "<event> <wall clock ms>" to the file QUORV_DRAIN_SHELL_TIMES names:
//   in    the page's call has reached the shell (its argument read on the GTK thread)
//   curl  the request is handed to libcurl (on the client's thread)
//   done  libcurl has the whole reply
//   out   the answer is handed back to WebKit (on the GTK thread)
//   keyring / file   a keyring item or a state file written (any request's doing)
// Uploads are told apart by their path; answers by their form (other requests' answers count
// too, which the benchmark reports as other requests).
#define _GNU_SOURCE
#define CURL_DISABLE_TYPECHECK  // the setopt wrapper below is a function, not the checking macro
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct _JSCValue JSCValue;
typedef struct _JSCContext JSCContext;
typedef struct _SecretSchema SecretSchema;
typedef struct _GCancellable GCancellable;
typedef struct _GError GError;
typedef int gboolean;

static int out_fd = -1;

__attribute__((constructor)) static void start(void) {
  const char* file = getenv("QUORV_DRAIN_SHELL_TIMES");
  if (file) out_fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The web processes the app starts are left alone.
  unsetenv("LD_PRELOAD");
}

static void note(const char* event) {
  if (out_fd < 0) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  char line[64];
  const int n = snprintf(line, sizeof line, "%s %.3f\n", event, ts.tv_sec * 1e3 + ts.tv_nsec / 1e6);
  if (n > 0) (void)!write(out_fd, line, (size_t)n);
}

// Handles whose address is an upload's, as set (the effective address is known only once the
// transfer runs).
static CURL* uploads[64];
static pthread_mutex_t uploads_mutex = PTHREAD_MUTEX_INITIALIZER;

static void mark_upload(CURL* easy, int upload) {
  pthread_mutex_lock(&uploads_mutex);
  for (int i = 0; i < 64; ++i) {
    if (uploads[i] == easy) uploads[i] = NULL;
  }
  for (int i = 0; upload && i < 64; ++i) {
    if (!uploads[i]) {
      uploads[i] = easy;
      break;
    }
  }
  pthread_mutex_unlock(&uploads_mutex);
}

static int is_upload(CURL* easy) {
  int found = 0;
  pthread_mutex_lock(&uploads_mutex);
  for (int i = 0; i < 64 && !found; ++i) found = uploads[i] == easy;
  pthread_mutex_unlock(&uploads_mutex);
  return found;
}

// Every option's value is one pointer-sized argument on this platform.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  static CURLcode (*real)(CURL*, CURLoption, ...);
  if (!real) real = (CURLcode(*)(CURL*, CURLoption, ...))dlsym(RTLD_NEXT, "curl_easy_setopt");
  va_list args;
  va_start(args, option);
  void* value = va_arg(args, void*);
  va_end(args);
  if (option == CURLOPT_URL) mark_upload(easy, value && strstr((const char*)value, "/actions") != NULL);
  return real(easy, option, value);
}

char* jsc_value_to_json(JSCValue* value, unsigned indent) {
  static char* (*real)(JSCValue*, unsigned);
  if (!real) real = (char* (*)(JSCValue*, unsigned))dlsym(RTLD_NEXT, "jsc_value_to_json");
  char* json = real(value, indent);
  if (json && strstr(json, "\"path\":\"/api/") && strstr(json, "/actions\"")) note("in");
  return json;
}

JSCValue* jsc_value_new_from_json(JSCContext* context, const char* json) {
  static JSCValue* (*real)(JSCContext*, const char*);
  if (!real) real = (JSCValue * (*)(JSCContext*, const char*)) dlsym(RTLD_NEXT, "jsc_value_new_from_json");
  JSCValue* value = real(context, json);
  if (json && strncmp(json, "{\"body\":", 8) == 0 && strstr(json, "\"status\":")) note("out");
  return value;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  static CURLMcode (*real)(CURLM*, CURL*);
  if (!real) real = (CURLMcode(*)(CURLM*, CURL*))dlsym(RTLD_NEXT, "curl_multi_add_handle");
  if (is_upload(easy)) note("curl");
  return real(multi, easy);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  static CURLMsg* (*real)(CURLM*, int*);
  if (!real) real = (CURLMsg * (*)(CURLM*, int*)) dlsym(RTLD_NEXT, "curl_multi_info_read");
  CURLMsg* msg = real(multi, left);
  if (msg && msg->msg == CURLMSG_DONE && is_upload(msg->easy_handle)) note("done");
  return msg;
}

// The shell stores its one item with two attributes; up to three pairs are passed on.
gboolean secret_password_store_sync(const SecretSchema* schema, const char* collection, const char* label,
                                    const char* password, GCancellable* cancellable, GError** error, ...) {
  static gboolean (*real)(const SecretSchema*, const char*, const char*, const char*, GCancellable*, GError**, ...);
  if (!real) real = (gboolean(*)(const SecretSchema*, const char*, const char*, const char*, GCancellable*, GError**,
                                 ...))dlsym(RTLD_NEXT, "secret_password_store_sync");
  const char* a[6] = {0};
  va_list args;
  va_start(args, error);
  for (int i = 0; i < 6; ++i) {
    a[i] = va_arg(args, const char*);
    if (!a[i]) break;
  }
  va_end(args);
  note("keyring");
  return real(schema, collection, label, password, cancellable, error, a[0], a[1], a[2], a[3], a[4], a[5], NULL);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  note("file");
  return real(from, to);
}
