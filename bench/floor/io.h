/* Whole reads and writes for the floor programs: they loop over short transfers, and report
 * an error or the end of the stream as -1. */
#ifndef QUORVEL_BENCH_FLOOR_IO_H
#define QUORVEL_BENCH_FLOOR_IO_H

#include <stddef.h>
#include <sys/uio.h>
#include <unistd.h>

static inline int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

static inline int read_all(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

/* The pieces in order, as one write where the system takes them whole. Moves through `parts`. */
static inline int writev_all(int fd, struct iovec* parts, int count) {
  while (count > 0) {
    ssize_t n = writev(fd, parts, count);
    if (n <= 0) return -1;
    while (count > 0 && (size_t)n >= parts->iov_len) {
      n -= (ssize_t)parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = (char*)parts->iov_base + n;
      parts->iov_len -= (size_t)n;
    }
  }
  return 0;
}

#endif
