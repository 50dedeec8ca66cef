/* The least a scan of a tree for TarnVirus.1303 must do, as a yardstick for kestrum-scan:
 * walk the tree with readdir, and for each file whose name ends in .COM or .EXE (any case)
 * open it relative to its directory, fstat it, and when it is at least 1303 bytes long read its
 * head and the 46 bytes at its entry point (for a head without a jump, where the COM rule leaves
 * the file: after its first three bytes), then close it.
 *
 * With --tail, a file that is not infected is also read where an interrupted repair would have
 * left the virus body (the last 1303 bytes, up to the saved bytes), and its first three bytes
 * again when the signature is there: the reads kestrum-scan makes.  With --threads N, N threads
 * walk the tree together, each taking whole directories from a shared stack.
 *
 * Usage: minimal_walk [--tail] [--threads N] DIR [EXT,...]  - prints the number of files tested
 * and of infected files; the extensions tested are COM and EXE unless listed (for example
 * COM,EXE,SYS,BIN,OBJ). */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static const uint8_t kSignature[46] = {
    0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x06, 0x01, 0xE9, 0xA9, 0x01, 0x90, 0x90, 0x90, 0x90, 0x90,
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x57, 0xE9, 0xE2, 0x03};
enum { kBodyLength = 1303, kSavedAt = 989 };

static int tail = 0;

struct Counts {
  unsigned long tested, infected;
};

static unsigned Word(const uint8_t* b) {
  return b[0] | (b[1] << 8);
}

static void Test(int dirFd, const char* name, struct Counts* counts) {
  int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  ++counts->tested;
  struct stat st;
  uint8_t head[28];
  if (fstat(fd, &st) == 0 && st.st_size >= kBodyLength &&
      read(fd, head, sizeof head) == sizeof head) {
    uint32_t entry = 3;
    if ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M')) {
      uint32_t cs = Word(head + 0x16);
      entry = Word(head + 8) * 16u + (cs == 0xFFF0 ? 0 : cs * 16u + Word(head + 0x14));
    } else if (head[0] == 0xE9 || head[0] == 0xE8) {
      entry = Word(head + 1) + 3u;
    } else if (head[0] == 0xEB) {
      entry = head[1] + 2u;
    }
    uint8_t at[46];
    if (pread(fd, at, sizeof at, entry) == sizeof at && memcmp(at, kSignature, sizeof at) == 0) {
      ++counts->infected;
    } else if (tail && st.st_size >= kBodyLength + 3) {
      uint8_t body[kSavedAt + 3];
      if (pread(fd, body, sizeof body, st.st_size - kBodyLength) == sizeof body &&
          memcmp(body, kSignature, sizeof kSignature) == 0) {
        uint8_t first[3];
        if (pread(fd, first, sizeof first, 0) == sizeof first &&
            memcmp(first, body + kSavedAt, 3) == 0) {
          ++counts->infected;
        }
      }
    }
  }
  close(fd);
}

static char extensions[16][8] = {".COM", ".EXE"};
static int extensionCount = 2;

static int Matches(const char* name) {
  size_t n = strlen(name);
  if (n <= 4) return 0;
  for (int i = 0; i < extensionCount; ++i) {
    if (strcasecmp(name + n - 4, extensions[i]) == 0) return 1;
  }
  return 0;
}

/* One thread: path holds the directory's path and room to append names (PATH_MAX). */
static void Walk(char* path, size_t length, struct Counts* counts) {
  DIR* dir = opendir(path);
  if (dir == NULL) return;
  struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    size_t n = strlen(e->d_name);
    if (length + 1 + n >= PATH_MAX) continue;
    if (e->d_type == DT_DIR) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      path[length] = '/';
      memcpy(path + length + 1, e->d_name, n + 1);
      Walk(path, length + 1 + n, counts);
      path[length] = '\0';
    } else if (e->d_type == DT_REG && Matches(e->d_name)) {
      Test(dirfd(dir), e->d_name, counts);
    }
  }
  closedir(dir);
}

/* Several threads: a stack of directories still to read, by their paths. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;
static char** stack;
static size_t stackUsed, stackSize;
static int
    busy; /* threads reading a directory: the walk ends when none is and the stack is empty */

static void Push(char* path) {
  pthread_mutex_lock(&lock);
  if (stackUsed == stackSize) {
    stackSize = stackSize ? stackSize * 2 : 256;
    stack = realloc(stack, stackSize * sizeof *stack);
    if (stack == NULL) abort();
  }
  stack[stackUsed++] = path;
  pthread_cond_signal(&more);
  pthread_mutex_unlock(&lock);
}

static void* Worker(void* arg) {
  struct Counts* counts = arg;
  pthread_mutex_lock(&lock);
  for (;;) {
    while (stackUsed == 0 && busy > 0) pthread_cond_wait(&more, &lock);
    if (stackUsed == 0) break;
    char* path = stack[--stackUsed];
    ++busy;
    pthread_mutex_unlock(&lock);
    size_t length = strlen(path);
    DIR* dir = opendir(path);
    struct dirent* e;
    while (dir != NULL && (e = readdir(dir)) != NULL) {
      size_t n = strlen(e->d_name);
      if (length + 1 + n >= PATH_MAX) continue;
      if (e->d_type == DT_DIR) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char* sub = malloc(length + n + 2);
        if (sub == NULL) abort();
        memcpy(sub, path, length);
        sub[length] = '/';
        memcpy(sub + length + 1, e->d_name, n + 1);
        Push(sub);
      } else if (e->d_type == DT_REG && Matches(e->d_name)) {
        Test(dirfd(dir), e->d_name, counts);
      }
    }
    if (dir != NULL) closedir(dir);
    free(path);
    pthread_mutex_lock(&lock);
    if (--busy == 0 && stackUsed == 0) pthread_cond_broadcast(&more);
  }
  pthread_mutex_unlock(&lock);
  return NULL;
}

int main(int argc, char** argv) {
  int threads = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (strcmp(argv[i], "--tail") == 0) {
      tail = 1;
    } else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = atoi(argv[++i]);
    } else {
      break;
    }
  }
  if (argc - i != 1 && argc - i != 2) {
    fprintf(stderr, "usage: minimal_walk [--tail] [--threads N] DIR [EXT,...]\n");
    return 2;
  }
  if (argc - i == 2) {
    extensionCount = 0;
    for (const char* e = argv[i + 1]; *e != '\0' && extensionCount < 16;) {
      size_t n = strcspn(e, ",");
      if (n == 3) {
        extensions[extensionCount][0] = '.';
        memcpy(extensions[extensionCount] + 1, e, 3);
        extensions[extensionCount][4] = '\0';
        ++extensionCount;
      }
      e += n;
      if (*e == ',') ++e;
    }
  }
  static char path[PATH_MAX];
  size_t length = strlen(argv[i]);
  if (length >= PATH_MAX) return 2;
  memcpy(path, argv[i], length + 1);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
  struct Counts total = {0, 0};
  if (threads <= 0) {
    Walk(path, length, &total);
  } else {
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    struct Counts* counts = calloc((size_t)threads, sizeof *counts * 8); /* apart in the cache */
    if (ids == NULL || counts == NULL) return 2;
    Push(strdup(path));
    for (int t = 0; t < threads; ++t) pthread_create(&ids[t], NULL, Worker, &counts[t * 8]);
    for (int t = 0; t < threads; ++t) {
      pthread_join(ids[t], NULL);
      total.tested += counts[t * 8].tested;
      total.infected += counts[t * 8].infected;
    }
  }
  printf("%lu %lu\n", total.tested, total.infected);
  return 0;
}
