/* The floor of the MCP side of a tool call: for each line on standard input, one connection
 * to the relay's Unix socket, one request line out, one answer line back, and that line
 * written to standard output. The request is fixed; only its 16-character ID changes.
 *
 *   relay-client SOCKET */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "io.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  char* line = NULL;
  size_t capacity = 0;
  size_t answer_capacity = 1 << 20;
  char* answer = malloc(answer_capacity);
  unsigned long call = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 1;
    char request[128];
    int length = snprintf(request, sizeof request,
                          "{\"id\":\"%08d%08lu\",\"method\":\"readReviewDocument\"}\n",
                          getpid() % 100000000, ++call % 100000000);
    if (write_all(fd, request, (size_t)length) != 0) return 1;
    size_t used = 0;
    for (;;) {
      if (used == answer_capacity) answer = realloc(answer, answer_capacity *= 2);
      ssize_t n = read(fd, answer + used, answer_capacity - used);
      if (n <= 0) return 1;
      char* end = memchr(answer + used, '\n', (size_t)n);
      used += (size_t)n;
      if (end != NULL) break;
    }
    close(fd);
    if (write_all(STDOUT_FILENO, answer, used) != 0) return 1;
  }
  return 0;
}
