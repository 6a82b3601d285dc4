/* The floor of the browser and extension: starts relay-host with its standard streams on
 * pipes, and answers each frame with a frame that carries the request's ID and the document
 * read from DOCUMENT, as a JSON string. Ends when the relay does.
 *
 * With --instructions it answers a readInstructions request ({"id","kind","method", as
 * contract-host writes it) with {"id":"<16>","result":{}}, as the sandbox's extension does for
 * a space without instruction texts.
 *
 *   relay-browser RELAY_HOST SOCKET DOCUMENT [--instructions] */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "io.h"

#define ID_AT 7
#define ID_LENGTH 16

/* frame = length, {"id":"<16>","result":{"id":"doc","version":1,"content":"<document>"}} */
static char* answer_frame(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  long length = ftell(file);
  fseek(file, 0, SEEK_SET);
  char* text = malloc((size_t)length);
  if (fread(text, 1, (size_t)length, file) != (size_t)length) return NULL;
  fclose(file);
  char* frame = malloc(64 + 6 * (size_t)length + 128);
  char* out = frame + 4;
  out +=
      sprintf(out, "{\"id\":\"%016d\",\"result\":{\"id\":\"doc\",\"version\":1,\"content\":\"", 0);
  for (long i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      *out++ = '\\';
      *out++ = (char)c;
    } else if (c == '\n') {
      *out++ = '\\';
      *out++ = 'n';
    } else if (c < 0x20) {
      out += sprintf(out, "\\u%04x", c);
    } else {
      *out++ = (char)c;
    }
  }
  out += sprintf(out, "\"}}");
  uint32_t body = (uint32_t)(out - frame - 4);
  memcpy(frame, &body, 4);
  *size = (size_t)(out - frame);
  free(text);
  return frame;
}

/* {"id":"<16>","kind":"mcp-request","method":" */
#define METHOD_AT (ID_AT + ID_LENGTH + 2 + 21 + 10)

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && strcmp(argv[4], "--instructions") == 0)) return 2;
  const int instructions = argc == 5;
  char empty[4 + 64];
  const uint32_t empty_body = (uint32_t)sprintf(empty + 4, "{\"id\":\"%016d\",\"result\":{}}", 0);
  memcpy(empty, &empty_body, 4);
  size_t frame_size = 0;
  char* frame = answer_frame(argv[3], &frame_size);
  if (frame == NULL) return 1;
  int to_relay[2], from_relay[2];
  if (pipe(to_relay) != 0 || pipe(from_relay) != 0) return 1;
  signal(SIGPIPE, SIG_IGN);
  pid_t relay = fork();
  if (relay == 0) {
    dup2(to_relay[0], STDIN_FILENO);
    dup2(from_relay[1], STDOUT_FILENO);
    close(to_relay[0]);
    close(to_relay[1]);
    close(from_relay[0]);
    close(from_relay[1]);
    execl(argv[1], argv[1], argv[2], (char*)NULL);
    _exit(127);
  }
  close(to_relay[0]);
  close(from_relay[1]);
  char request[4096];
  for (;;) {
    uint32_t length;
    if (read_all(from_relay[0], (char*)&length, 4) != 0 || length > sizeof request) break;
    if (read_all(from_relay[0], request, length) != 0) break;
    if (length < ID_AT + ID_LENGTH) continue;
    if (instructions && length > METHOD_AT + 16 &&
        memcmp(request + METHOD_AT, "readInstructions", 16) == 0) {
      memcpy(empty + 4 + ID_AT, request + ID_AT, ID_LENGTH);
      if (write_all(to_relay[1], empty, 4 + empty_body) != 0) break;
      continue;
    }
    memcpy(frame + 4 + ID_AT, request + ID_AT, ID_LENGTH);
    if (write_all(to_relay[1], frame, frame_size) != 0) break;
  }
  return 0;
}
