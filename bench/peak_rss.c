/* peak_rss FILE PROGRAM [ARG]...: runs PROGRAM and writes its peak resident memory in kB to
 * FILE; exits with PROGRAM's status.  A small process of its own, so that the peak measured
 * is the program's and not that of a large parent it was forked from. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_rss FILE PROGRAM [ARG]...\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 127;
  FILE* f = fopen(argv[1], "w");
  if (f != NULL) {
    fprintf(f, "%ld\n", usage.ru_maxrss);
    fclose(f);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
