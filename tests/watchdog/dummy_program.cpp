// Stands in for a watched program: notes its pid and working folder in
// "started.txt" of that folder, then waits to be killed.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

int main() {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  FILE* f = std::fopen("started.txt", "a");
  if (!f) return 1;
  std::fprintf(f, "%d %s\n", static_cast<int>(getpid()), cwd);
  std::fclose(f);
  for (;;) pause();
}
