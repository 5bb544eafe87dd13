// Start-up to the first picture of a player, as its user sees it: runs the player and prints the
// seconds from its start until the screen shows a picture of the benchmark movie (at least
// 20,000 strongly coloured pixels: the movie's gradients, never the grey of a window frame or
// toolkit), then ends the player. Prints -1 when none shows within 10 s.
//   first_picture PLAYER [ARGS...]      (on an X display)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Counts the strongly coloured pixels of every second row and column.
static long ColouredPixels(Display* display, Window root, int width, int height) {
    XImage* image =
        XGetImage(display, root, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return 0;
    long count = 0;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int r = (int)(pixel >> 16) & 255, g = (int)(pixel >> 8) & 255,
                      b = (int)pixel & 255;
            const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
            const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
            if (high - low > 100) ++count;
        }
    }
    XDestroyImage(image);
    return count * 4;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PLAYER [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    const double start = Now();
    const pid_t player = fork();
    if (player == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    double shown = -1;
    while (Now() - start < 10) {
        if (ColouredPixels(display, root, screen.width, screen.height) >= 20000) {
            shown = Now() - start;
            break;
        }
        usleep(1000);
    }
    kill(player, SIGTERM);
    waitpid(player, NULL, 0);
    printf("%.3f\n", shown);
    return shown < 0;
}
