// pelmora-tool: the player's engine, headless.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelmora-tool info|frames|audio FILE ...\n");
        return 2;
    }
    return 2;
}
