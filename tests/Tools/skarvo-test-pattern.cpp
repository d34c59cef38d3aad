// skarvo-test-pattern.cpp
//
// A small X client for the capture tests: one window that shows TestPattern, picture after
// picture. It prints the window's id, then "ready" once the window was first painted. It
// paints a new picture number `fps` times a second (0: it stays on picture 0); SIGUSR1 holds the
// current picture, SIGUSR2 animates again. It paints the current picture again whenever the
// window is exposed or resized, at its new size, and runs until it is killed. With "noise" after
// the title every picture is covered in noise of its own (its number strip too), so that an
// encoder can spend any bitrate on it.
//
// Arguments: <width>x<height> <fps> [title [noise]]
#include "Tools/TestPattern.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t holding = 0;
void hold(int) { holding = 1; }
void animate(int) { holding = 0; }

struct Painter {
    Display* display;
    Window window;
    GC gc;
    int width = 0;
    int height = 0;
    std::vector<char> pixels;
    bool noisy = false;

    void paint(std::uint32_t number) {
        if (width <= 0 || height <= 0)
            return;
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto rgb = skarvo::test::TestPattern::rgb(x, y, number);
                char* pixel = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
                pixel[0] = static_cast<char>(rgb[2]);
                pixel[1] = static_cast<char>(rgb[1]);
                pixel[2] = static_cast<char>(rgb[0]);
                pixel[3] = 0;
            }
        if (noisy) {
            std::uint32_t state = number * 2654435761u + 1;
            for (char& value : pixels) {
                state = state * 1664525u + 1013904223u;
                value = static_cast<char>(state >> 24);
            }
        }
        const int screen = DefaultScreen(display);
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                     ZPixmap, 0, pixels.data(), static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        image->data = nullptr; // owned by `pixels`
        XDestroyImage(image);
        XFlush(display);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: skarvo-test-pattern <width>x<height> <fps> [title]\n");
        return 2;
    }
    int width = 0, height = 0;
    if (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "skarvo-test-pattern: bad size %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "skarvo-test-pattern: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    const double fps = std::atof(argv[2]);
    signal(SIGUSR1, hold);
    signal(SIGUSR2, animate);
    const char* title = argc > 3 ? argv[3] : "Pattern";
    XStoreName(display, window, title);
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    Painter painter{display, window, XCreateGC(display, window, 0, nullptr), width, height, {}, false};
    painter.noisy = argc > 4 && std::strcmp(argv[4], "noise") == 0;
    std::printf("%lu\n", window);
    std::fflush(stdout);

    std::uint32_t number = 0;
    bool ready = false;
    Clock::time_point nextPicture = Clock::now();
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify) {
                painter.width = event.xconfigure.width;
                painter.height = event.xconfigure.height;
                painter.paint(number);
            } else if (event.type == Expose && event.xexpose.count == 0) {
                painter.paint(number);
                if (!ready) {
                    ready = true;
                    std::printf("ready\n");
                    std::fflush(stdout);
                }
            }
        }
        const bool animating = fps > 0 && !holding && ready;
        if (animating && Clock::now() >= nextPicture) {
            painter.paint(++number);
            nextPicture += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
            if (nextPicture < Clock::now())
                nextPicture = Clock::now();
        }
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        poll(&wait, 1, animating ? 2 : 20);
    }
    XCloseDisplay(display);
    return 0;
}
