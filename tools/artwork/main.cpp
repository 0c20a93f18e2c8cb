// Draws the panel's skin and writes it, with the resource script, into the
// directory given (src/panel/resources when run by `make artwork`).
#include <cstdio>

#include "resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: artwork <output directory>\n");
    return 2;
  }
  return art::WriteResources(argv[1]) ? 0 : 1;
}
