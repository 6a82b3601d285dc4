/* The floor of a stdio server: reads a line and writes it back, until the input ends. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, stdin)) > 0) {
    if (fwrite(line, 1, (size_t)length, stdout) != (size_t)length || fflush(stdout) != 0) return 1;
  }
  free(line);
  return 0;
}
