// Pelmora's desktop program. Until the window side exists this only says so.
#include <cstdio>

int main() {
    std::fprintf(stderr, "pelmora: the desktop program is not built yet; use pelmora-tool\n");
    return 0;
}
