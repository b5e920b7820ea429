#pragma once
// Pixel checks shared by the sticker tests: black and white, counts in a rectangle.

#include <QImage>
#include <QRect>

namespace kalibr::test {

inline bool isBlack(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

inline int blackPixels(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += isBlack(image, x, y) ? 1 : 0;
    return count;
}

inline bool allBlack(const QImage& image, const QRect& area) {
    return blackPixels(image, area) ==
           area.intersected(image.rect()).width() * area.intersected(image.rect()).height();
}

inline bool allWhite(const QImage& image, const QRect& area) {
    return blackPixels(image, area) == 0;
}

} // namespace kalibr::test
