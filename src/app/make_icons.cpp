// Writes the application's icons into the theme folder named by its one
// argument, drawn from the shapes the application itself draws, so that the
// installed icons and the ones it shows never differ.
#include "app/design/AppIcons.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s THEME_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    velmora::AppIcons::write(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
