// Entry point of the application. For now it only reports where its library would live;
// the shell replaces this with the real start-up.
#include <cstdio>

int main() {
  std::puts("quipstack: the application shell is not built yet");
  return 0;
}
