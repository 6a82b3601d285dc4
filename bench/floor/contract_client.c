/* The floor of the MCP side of a tool call, made the way the bridge obliges every call to be
 * made. For each line on standard input it makes CALLS bridge calls, one after the other (three
 * for a whole-document read: the document, then the space's and the document's instruction
 * texts; one for a ranged read), and each call
 *
 *   - takes a fresh 16-character request ID from 32 bytes of the system's random generator
 *     (a byte of 248 or more skipped, the others taken modulo 62);
 *   - runs on a worker thread of its own, started for the call and not joined, whose outcome
 *     the caller waits for through a one-message channel with a 15-second limit;
 *   - opens a new connection to the relay's socket, writes the request line with one write,
 *     reads the answer line through reads of at most 8,192 bytes until its line feed, compares
 *     the answer's ID with the request's, and closes the connection.
 *
 * Then it writes one answer line to standard output holding the first call's result twice, as
 * a tool result holds the value twice (as text and as structured content). It parses nothing
 * and escapes nothing: the bytes are moved as they came.
 *
 *   contract-client SOCKET [CALLS]     (CALLS: 1 to 3, default 3) */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "io.h"

#define ID_AT 7
#define ID_LENGTH 16
#define READ_BUFFER 8192
#define MAX_LINE 1048576
#define WAIT_SECONDS 15

static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

static struct sockaddr_un address = {.sun_family = AF_UNIX};
static pthread_condattr_t monotonic;

/* One call: what the worker needs, and the one-message channel back to the caller. The line's
 * storage belongs to a slot that the caller reuses while its calls come back in time; a call
 * that the caller gave up on is freed by its worker when it ends. */
struct call {
  pthread_mutex_t lock;
  pthread_cond_t arrived;
  int done;
  int ok;
  int abandoned;
  char id[ID_LENGTH];
  const char* method;
  const char* args;
  char* line;
  size_t used;
};

static void free_call(struct call* call) {
  pthread_cond_destroy(&call->arrived);
  pthread_mutex_destroy(&call->lock);
  free(call->line);
  free(call);
}

static void make_id(char id[ID_LENGTH]) {
  unsigned char block[32];
  int made = 0;
  if (getrandom(block, sizeof block, 0) == (ssize_t)sizeof block) {
    for (int i = 0; i < 32 && made < ID_LENGTH; ++i) {
      if (block[i] < 248) id[made++] = alphabet[block[i] % 62];
    }
  }
  if (made < ID_LENGTH) {
    if (getrandom(block, sizeof block, 0) != (ssize_t)sizeof block) memset(block, 0, sizeof block);
    for (int i = 0; i < ID_LENGTH; ++i) id[i] = alphabet[block[i] % 62];
  }
}

/* The exchange: connection, request, answer line, close. */
static int exchange(struct call* call) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return 0;
  }
  char request[512];
  int length =
      snprintf(request, sizeof request, "{\"id\":\"%.16s\",\"method\":\"%s\",\"args\":%s}\n",
               call->id, call->method, call->args);
  int ok =
      length > 0 && (size_t)length < sizeof request && write_all(fd, request, (size_t)length) == 0;
  call->used = 0;
  while (ok) {
    size_t room = MAX_LINE - call->used;
    if (room == 0) {
      ok = 0;
      break;
    }
    ssize_t n = read(fd, call->line + call->used, room < READ_BUFFER ? room : READ_BUFFER);
    if (n <= 0) {
      ok = call->used > 0;
      break;
    }
    char* end = memchr(call->line + call->used, '\n', (size_t)n);
    call->used += (size_t)n;
    if (end != NULL) {
      call->used = (size_t)(end - call->line) + 1;
      break;
    }
  }
  close(fd);
  return ok && call->used > ID_AT + ID_LENGTH &&
         memcmp(call->line + ID_AT, call->id, ID_LENGTH) == 0;
}

static void* worker(void* arg) {
  struct call* call = arg;
  make_id(call->id);
  int ok = exchange(call);
  pthread_mutex_lock(&call->lock);
  if (call->abandoned) {
    pthread_mutex_unlock(&call->lock);
    free_call(call);
    return NULL;
  }
  call->ok = ok;
  call->done = 1;
  pthread_cond_signal(&call->arrived);
  /* Not touched again: the caller may reuse it as soon as the lock is free. */
  pthread_mutex_unlock(&call->lock);
  return NULL;
}

/* One bridge call; the answer line is in `*slot` on success. A call that does not come back in
 * time keeps its storage, and the slot gets new storage. */
static int call_bridge(struct call** slot, const char* method, const char* args) {
  struct call* call = *slot;
  call->done = 0;
  call->ok = 0;
  call->method = method;
  call->args = args;
  pthread_t thread;
  if (pthread_create(&thread, NULL, worker, call) != 0) abort();
  pthread_detach(thread);
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += WAIT_SECONDS;
  pthread_mutex_lock(&call->lock);
  while (!call->done) {
    if (pthread_cond_timedwait(&call->arrived, &call->lock, &deadline) != 0) break;
  }
  int done = call->done, ok = call->ok;
  if (!done) call->abandoned = 1;
  pthread_mutex_unlock(&call->lock);
  return done ? ok : -1;
}

static struct call* new_call(void) {
  struct call* call = calloc(1, sizeof *call);
  call->line = malloc(MAX_LINE);
  if (call->line == NULL) abort();
  pthread_mutex_init(&call->lock, NULL);
  pthread_cond_init(&call->arrived, &monotonic);
  return call;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  int calls = argc == 3 ? atoi(argv[2]) : 3;
  if (calls < 1 || calls > 3) return 2;
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  pthread_condattr_init(&monotonic);
  pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
  static const char* methods[3] = {"readReviewDocument", "readInstructions", "readInstructions"};
  static const char* args[3] = {
      "{\"kernelBridgeVersion\":1,\"kernelArguments\":[\"doc\"]}",
      "{\"kernelBridgeVersion\":1,\"kernelArguments\":[\"global\"]}",
      "{\"kernelBridgeVersion\":1,\"kernelArguments\":[\"document\",\"doc\"]}"};
  struct call* slots[3];
  for (int i = 0; i < calls; ++i) slots[i] = new_call();
  static const char head[] =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"";
  static const char middle[] = "\"}],\"structuredContent\":";
  static const char tail[] = "}}\n";
  /* {"id":"<16>","result": */
  const size_t result_at = ID_AT + ID_LENGTH + 11;
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    for (int i = 0; i < calls; ++i) {
      int outcome = call_bridge(&slots[i], methods[i], args[i]);
      if (outcome < 0) slots[i] = new_call();
      if (outcome <= 0) return 1;
    }
    const struct call* first = slots[0];
    if (first->used < result_at + 2) return 1;
    /* The result: from after "result": to the object's closing brace, before the line feed. */
    char* result = first->line + result_at;
    size_t result_size = first->used - result_at - 2;
    struct iovec parts[5] = {{(void*)head, sizeof head - 1},
                             {result, result_size},
                             {(void*)middle, sizeof middle - 1},
                             {result, result_size},
                             {(void*)tail, sizeof tail - 1}};
    if (writev_all(STDOUT_FILENO, parts, 5) != 0) return 1;
  }
  return 0;
}
