/* The floor of the host, made the way the bridge obliges the host to relay a call:
 *
 *   - an accept thread that numbers the connections and starts a thread for each, not joined;
 *   - each connection thread reads its request lines through reads of at most 8,192 bytes;
 *     for each, under the shared lock, checks that the extension is ready and that no request
 *     waits under the same ID, and enters the request with a one-message reply channel; writes
 *     the request to the extension as one frame ({"id","kind":"mcp-request","method","args"}
 *     behind a 32-bit little-endian length, at most 921,600 bytes) under the writer's lock;
 *     waits on the channel for at most 60 seconds, and writes the answer back as one line;
 *     when the connection ends, removes what the connection left in the table and closes it;
 *   - the main thread reads the extension's frames (a length of at most 1,048,576 and the
 *     body), takes the entry of the body's ID out of the table under the lock, and hands the
 *     body to its channel.
 *
 * It parses nothing: the request is {"id":"<16 characters>","method":...} and the extension's
 * answer {"id":"<16 characters>","result":...}, as contract-client and relay-browser write
 * them, and the answer's body is relayed as the line. Ends when standard input ends.
 *
 *   contract-host SOCKET */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "io.h"

#define ID_AT 7
#define ID_LENGTH 16
#define SLOTS 256
#define READ_BUFFER 8192
#define MAX_FRAME 1048576
#define MAX_REQUEST 921600
#define WAIT_SECONDS 60

/* A reply channel: one message, one sender (the main thread), one receiver. */
struct channel {
  pthread_mutex_t lock;
  pthread_cond_t arrived;
  char* body;
  uint32_t length;
};

/* The shared state: the pending requests and the ready flag, behind one lock. */
static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;
static int ready = 1; /* this extension sends no handshake */
static struct {
  char id[ID_LENGTH];
  struct channel* channel;
  uint64_t connection;
} pending[SLOTS];

static pthread_mutex_t writer_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_condattr_t monotonic;

static const char kind[] = "\"kind\":\"mcp-request\",";
static const char offline[] =
    "\",\"error\":{\"code\":\"EXTENSION_OFFLINE\",\"message\":\"Browser extension did not "
    "respond.\"}}\n";
static const char duplicate[] =
    "\",\"error\":{\"code\":\"INVALID_INPUT\",\"message\":\"Duplicate bridge request ID.\"}}\n";
static const char too_large[] =
    "\",\"error\":{\"code\":\"REQUEST_TOO_LARGE\",\"message\":\"This request exceeds the browser "
    "bridge message limit.\"}}\n";
static const char not_ready[] =
    "\",\"error\":{\"code\":\"EXTENSION_OFFLINE\",\"message\":\"Open the Quorvel extension popup "
    "and connect the browser bridge.\"}}\n";

static void reply_error(int fd, const char* id, const char* rest) {
  struct iovec parts[3] = {
      {"{\"id\":\"", ID_AT}, {(void*)id, ID_LENGTH}, {(void*)rest, strlen(rest)}};
  (void)writev_all(fd, parts, 3);
}

/* The form of ID the bridge client makes: 16 characters from 0-9, A-Z and a-z. */
static int valid_id(const char* id) {
  for (int i = 0; i < ID_LENGTH; ++i) {
    const char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
  }
  return id[ID_LENGTH] == '"';
}

/* 0 when entered; else the error's text. */
static const char* enter(const char* id, struct channel* channel, uint64_t connection) {
  const char* error = NULL;
  int free_slot = -1;
  pthread_mutex_lock(&state_lock);
  if (!ready) error = not_ready;
  for (int i = 0; error == NULL && i < SLOTS; ++i) {
    if (pending[i].channel == NULL) {
      if (free_slot < 0) free_slot = i;
    } else if (memcmp(pending[i].id, id, ID_LENGTH) == 0) {
      error = duplicate;
    }
  }
  if (error == NULL && free_slot < 0) error = offline;
  if (error == NULL) {
    memcpy(pending[free_slot].id, id, ID_LENGTH);
    pending[free_slot].channel = channel;
    pending[free_slot].connection = connection;
  }
  pthread_mutex_unlock(&state_lock);
  return error;
}

/* Takes the entry of `channel` out of the table; 0 when it was no longer there. */
static int withdraw(struct channel* channel) {
  int found = 0;
  pthread_mutex_lock(&state_lock);
  for (int i = 0; i < SLOTS; ++i) {
    if (pending[i].channel == channel) {
      pending[i].channel = NULL;
      found = 1;
    }
  }
  pthread_mutex_unlock(&state_lock);
  return found;
}

struct connection {
  int fd;
  uint64_t number;
};

static void* serve(void* arg) {
  struct connection connection = *(struct connection*)arg;
  free(arg);
  const int fd = connection.fd;
  struct channel channel = {.lock = PTHREAD_MUTEX_INITIALIZER, .body = NULL};
  pthread_cond_init(&channel.arrived, &monotonic);
  size_t capacity = READ_BUFFER;
  char* line = malloc(capacity);
  size_t used = 0; /* bytes in `line`, a request line and what came after it */
  for (;;) {
    /* A line: up to its line feed, through reads of at most 8,192 bytes. */
    char* end = used > 0 ? memchr(line, '\n', used) : NULL;
    while (end == NULL) {
      if (capacity - used < READ_BUFFER) line = realloc(line, capacity *= 2);
      ssize_t n = read(fd, line + used, READ_BUFFER);
      if (n <= 0) break;
      end = memchr(line + used, '\n', (size_t)n);
      used += (size_t)n;
    }
    if (end == NULL) break;
    const size_t length = (size_t)(end - line);
    const size_t rest_at = ID_AT + ID_LENGTH + 2; /* after {"id":"<16>", */
    if (length <= rest_at || !valid_id(line + ID_AT)) break;
    const char* id = line + ID_AT;
    const char* error = enter(id, &channel, connection.number);
    if (error == NULL && length + sizeof kind - 1 > MAX_REQUEST) {
      withdraw(&channel);
      error = too_large;
    }
    if (error != NULL) {
      reply_error(fd, id, error);
    } else {
      uint32_t frame_length = (uint32_t)(length + sizeof kind - 1);
      struct iovec frame[4] = {{&frame_length, 4},
                               {line, rest_at},
                               {(void*)kind, sizeof kind - 1},
                               {line + rest_at, length - rest_at}};
      pthread_mutex_lock(&writer_lock);
      (void)writev_all(STDOUT_FILENO, frame, 4);
      pthread_mutex_unlock(&writer_lock);

      struct timespec deadline;
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += WAIT_SECONDS;
      pthread_mutex_lock(&channel.lock);
      while (channel.body == NULL) {
        if (pthread_cond_timedwait(&channel.arrived, &channel.lock, &deadline) != 0) break;
      }
      char* body = channel.body;
      uint32_t body_length = channel.length;
      channel.body = NULL;
      pthread_mutex_unlock(&channel.lock);
      if (body == NULL && !withdraw(&channel)) {
        /* Taken out by the main thread just now: its answer is on the way. */
        pthread_mutex_lock(&channel.lock);
        while (channel.body == NULL) pthread_cond_wait(&channel.arrived, &channel.lock);
        body = channel.body;
        body_length = channel.length;
        channel.body = NULL;
        pthread_mutex_unlock(&channel.lock);
      }
      if (body != NULL) {
        struct iovec answer[2] = {{body, body_length}, {"\n", 1}};
        (void)writev_all(fd, answer, 2);
        free(body);
      } else {
        reply_error(fd, id, offline);
      }
    }
    used -= length + 1;
    memmove(line, end + 1, used);
  }
  withdraw(&channel);
  close(fd);
  free(line);
  pthread_cond_destroy(&channel.arrived);
  return NULL;
}

static void* accept_loop(void* arg) {
  int listener = (int)(intptr_t)arg;
  uint64_t number = 0;
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) return NULL;
    struct connection* connection = malloc(sizeof *connection);
    connection->fd = fd;
    connection->number = ++number;
    pthread_t thread;
    if (pthread_create(&thread, NULL, serve, connection) != 0) abort();
    pthread_detach(thread);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pthread_condattr_init(&monotonic);
  pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  unlink(argv[1]);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    return 4;
  }
  pthread_t thread;
  if (pthread_create(&thread, NULL, accept_loop, (void*)(intptr_t)listener) != 0) return 1;
  pthread_detach(thread);
  int status = 0;
  for (;;) {
    uint32_t length;
    if (read_all(STDIN_FILENO, (char*)&length, 4) != 0) break;
    if (length > MAX_FRAME) {
      status = 3;
      break;
    }
    char* body = malloc(length > 0 ? length : 1);
    if (read_all(STDIN_FILENO, body, length) != 0) break;
    struct channel* channel = NULL;
    if (length > ID_AT + ID_LENGTH && valid_id(body + ID_AT)) {
      pthread_mutex_lock(&state_lock);
      for (int i = 0; i < SLOTS; ++i) {
        if (pending[i].channel != NULL && memcmp(pending[i].id, body + ID_AT, ID_LENGTH) == 0) {
          channel = pending[i].channel;
          pending[i].channel = NULL;
          break;
        }
      }
      pthread_mutex_unlock(&state_lock);
    }
    if (channel == NULL) {
      free(body);
      continue;
    }
    pthread_mutex_lock(&channel->lock);
    channel->body = body;
    channel->length = length;
    pthread_cond_signal(&channel->arrived);
    pthread_mutex_unlock(&channel->lock);
  }
  unlink(argv[1]);
  return status;
}
