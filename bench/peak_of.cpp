// peak_of REPORT PROGRAM ARGS...
//
// Runs PROGRAM with ARGS, writes "PEAK_KB SECONDS" to REPORT (the program's
// peak resident memory in kB and its wall time from start to end) and ends
// with the program's status. greetcard_bench runs every one-card process
// through it: a program started by a large process inherits that process's
// peak memory at exec (Linux carries the peak of the memory it replaces), and
// the benchmark itself links Qt, whose loading would be timed with the
// program. This process is small and loads nothing, so what it reports is
// the program's own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_of REPORT PROGRAM [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[2], std::strerror(spawned));
    return 127;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::fprintf(stderr, "wait4 failed for %s\n", argv[2]);
    return 127;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld %.9f\n", usage.ru_maxrss, seconds) < 0 ||
      std::fclose(report) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 127;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
