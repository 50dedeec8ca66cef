/* The least a scan of a tree for TarnVirus.1303 must do, as a yardstick for kestrum-scan:
 * walk the tree with readdir, and for each file whose name ends in .COM or .EXE (any case)
 * open it by its full path, fstat it, and when it is at least 1303 bytes long read its head
 * and the 46 bytes at its entry point (for a head without a jump, where the COM rule leaves
 * the file: after its first three bytes), then close it.
 *
 * Usage: minimal_walk DIR [EXT,...]  - prints the number of files tested and of infected files;
 * the extensions tested are COM and EXE unless listed (for example COM,EXE,SYS,BIN,OBJ). */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static const uint8_t kSignature[46] = {
    0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x06, 0x01, 0xE9, 0xA9, 0x01, 0x90, 0x90, 0x90, 0x90, 0x90,
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x57, 0xE9, 0xE2, 0x03};

static unsigned long tested, infected;

static unsigned Word(const uint8_t* b) {
  return b[0] | (b[1] << 8);
}

static void Test(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ++tested;
  struct stat st;
  uint8_t head[28];
  if (fstat(fd, &st) == 0 && st.st_size >= 1303 && read(fd, head, sizeof head) == sizeof head) {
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
      ++infected;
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

/* path holds the directory's path and room to append names (PATH_MAX). */
static void Walk(char* path, size_t length) {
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
      Walk(path, length + 1 + n);
      path[length] = '\0';
    } else if (e->d_type == DT_REG && Matches(e->d_name)) {
      path[length] = '/';
      memcpy(path + length + 1, e->d_name, n + 1);
      Test(path);
      path[length] = '\0';
    }
  }
  closedir(dir);
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: minimal_walk DIR [EXT,...]\n");
    return 2;
  }
  if (argc == 3) {
    extensionCount = 0;
    for (const char* e = argv[2]; *e != '\0' && extensionCount < 16;) {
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
  size_t length = strlen(argv[1]);
  if (length >= PATH_MAX) return 2;
  memcpy(path, argv[1], length + 1);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
  Walk(path, length);
  printf("%lu %lu\n", tested, infected);
  return 0;
}
