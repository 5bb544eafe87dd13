// pelmora-tool: the player's engine, headless.
#include <cstdio>

int main() {
    std::fprintf(stderr, "usage: pelmora-tool info|frames|audio FILE ...\n");
    return 2;
}
