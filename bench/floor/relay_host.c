/* The floor of the host: a Unix-socket relay with a stdio frame hop. Each connection's
 * request line goes to standard output as one frame (32-bit little-endian length and the
 * bytes); each frame on standard input goes back, as a line, to the connection whose request
 * carried the same ID ({"id":"<16 characters>" at the start of both). A thread per
 * connection, like the host's; ends when standard input ends.
 *
 *   relay-host SOCKET */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "io.h"

#define ID_AT 7
#define ID_LENGTH 16
#define SLOTS 256

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct {
  char id[ID_LENGTH];
  int fd;
} waiting[SLOTS];

static void* serve(void* arg) {
  int fd = (int)(intptr_t)arg;
  char frame[4 + 4096];
  size_t used = 0;
  char* end = NULL;
  while (end == NULL && used < sizeof frame - 4) {
    ssize_t n = read(fd, frame + 4 + used, sizeof frame - 4 - used);
    if (n <= 0) break;
    end = memchr(frame + 4 + used, '\n', (size_t)n);
    used += (size_t)n;
  }
  if (end != NULL && end - (frame + 4) > ID_AT + ID_LENGTH) {
    uint32_t length = (uint32_t)(end - (frame + 4));
    memcpy(frame, &length, 4);
    pthread_mutex_lock(&lock);
    for (int i = 0; i < SLOTS; ++i) {
      if (waiting[i].fd == 0) {
        memcpy(waiting[i].id, frame + 4 + ID_AT, ID_LENGTH);
        waiting[i].fd = fd;
        break;
      }
    }
    write_all(STDOUT_FILENO, frame, 4 + length);
    pthread_mutex_unlock(&lock);
    /* The answer is written by the main thread; the client closes once it has it. */
    char rest[64];
    while (read(fd, rest, sizeof rest) > 0) {
    }
  }
  close(fd);
  return NULL;
}

static void* accept_loop(void* arg) {
  int listener = (int)(intptr_t)arg;
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) continue;
    pthread_t thread;
    pthread_create(&thread, NULL, serve, (void*)(intptr_t)fd);
    pthread_detach(thread);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  unlink(argv[1]);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    return 4;
  }
  pthread_t thread;
  pthread_create(&thread, NULL, accept_loop, (void*)(intptr_t)listener);
  size_t capacity = 1 << 20;
  char* body = malloc(capacity + 1);
  for (;;) {
    uint32_t length;
    if (read_all(STDIN_FILENO, (char*)&length, 4) != 0 || length > capacity) break;
    if (read_all(STDIN_FILENO, body, length) != 0) break;
    body[length] = '\n';
    if (length < ID_AT + ID_LENGTH) continue;
    int fd = 0;
    pthread_mutex_lock(&lock);
    for (int i = 0; i < SLOTS; ++i) {
      if (waiting[i].fd != 0 && memcmp(waiting[i].id, body + ID_AT, ID_LENGTH) == 0) {
        fd = waiting[i].fd;
        waiting[i].fd = 0;
        break;
      }
    }
    pthread_mutex_unlock(&lock);
    if (fd != 0) write_all(fd, body, length + 1);
  }
  unlink(argv[1]);
  return 0;
}
