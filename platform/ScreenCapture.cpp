#include "platform/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orvelline::platform {

namespace {

// One channel of a pixel value, given by its mask, scaled to 0..255.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long maximum = 0;

    explicit Channel(unsigned long m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1ul) == 0) ++shift;
        maximum = mask >> shift;
    }
    uint32_t value(unsigned long pixel) const noexcept {
        if (maximum == 0) return 0;
        const unsigned long v = (pixel & mask) >> shift;
        if (maximum == 255) return static_cast<uint32_t>(v);  // the usual 8 bits a channel
        return static_cast<uint32_t>((v * 255ul + maximum / 2) / maximum);
    }
};

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

juce::Image captureWindowFromScreen(void* nativeWindow) {
    if (nativeWindow == nullptr) return {};
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr) return {};  // no X display (Wayland without XWayland)
    // A window that went away between the question and the answer must not end
    // the program through the default error handler.
    auto* previous = XSetErrorHandler(ignoreErrors);
    struct Restore {
        XErrorHandler handler;
        ~Restore() { XSetErrorHandler(handler); }
    } restore{previous};

    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(nativeWindow));
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(display.get(), window, &attrs) == 0 || attrs.map_state != IsViewable) return {};
    if (attrs.width <= 0 || attrs.height <= 0) return {};

    const Window root = attrs.root;
    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates(display.get(), window, root, 0, 0, &x, &y, &child) == 0) return {};
    XWindowAttributes rootAttrs{};
    if (XGetWindowAttributes(display.get(), root, &rootAttrs) == 0) return {};

    // The window's rectangle on the screen, clipped to the screen.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + attrs.width, rootAttrs.width), bottom = std::min(y + attrs.height, rootAttrs.height);
    if (right <= left || bottom <= top) return {};
    const int w = right - left, h = bottom - top;

    // XDestroyImage is a macro over the image's own function table.
    const auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display.get(), root, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                  ZPixmap),
        destroy);
    if (image == nullptr || image->data == nullptr) return {};

    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    if (red.maximum == 0 || green.maximum == 0 || blue.maximum == 0) return {};

    juce::Image out(juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData bits(out, juce::Image::BitmapData::writeOnly);
    const bool direct = image->bits_per_pixel == 32 &&
                        image->byte_order == (juce::ByteOrder::isBigEndian() ? MSBFirst : LSBFirst);
    for (int row = 0; row < h; ++row) {
        auto* dst = reinterpret_cast<juce::PixelARGB*>(bits.getLinePointer(row));
        const auto* src = reinterpret_cast<const uint32_t*>(image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line);
        for (int col = 0; col < w; ++col) {
            const unsigned long pixel = direct ? src[col] : XGetPixel(image.get(), col, row);
            dst[col].setARGB(255, static_cast<juce::uint8>(red.value(pixel)), static_cast<juce::uint8>(green.value(pixel)),
                             static_cast<juce::uint8>(blue.value(pixel)));
        }
    }
    return out;
}

}  // namespace orvelline::platform
