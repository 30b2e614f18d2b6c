#pragma once
// Reads a drawn line of text whose end should be in the secondary style:
// how strongly its first part and its end stand out from the background.
#include "ui/window/theme.h"

#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <optional>

namespace korvantis::test {

// How far from the background the strongest pixel of each part is drawn,
// in grey levels, and how far the secondary style's grey is.
struct TwoParts {
  int first = 0;
  int end = 0;
  int secondary = 0;
  int left = 0;  // the text's first column
  // The first part in the text's own colour, the end in the secondary grey.
  bool endIsSecondary() const { return first > end + 40 && std::abs(end - secondary) <= 15; }
  QString describe() const { return QStringLiteral("first %1, end %2, secondary %3").arg(first).arg(end).arg(secondary); }
};

// In `band` of `image`, the text starts at the first column that differs
// from the band's background (its leftmost column) and ends at the last;
// its first part is `firstText` wide and its end `endText` wide, both in
// `font`. None when no text is drawn there.
inline std::optional<TwoParts> twoParts(const QImage& image, const QRect& wanted, const QFont& font,
                                        const QString& firstText, const QString& endText) {
  // A row may be wider than the list that shows it: only what is drawn counts.
  const QRect band = wanted & image.rect();
  if (band.isEmpty()) return std::nullopt;
  const int background = qGray(image.pixel(band.left(), band.center().y()));
  const auto isText = [&](int x, int y) { return std::abs(qGray(image.pixel(x, y)) - background) > 40; };
  // A column of text has pixels of the background and of the glyphs; one of
  // a single other colour (a frame, a margin) does not count.
  const auto isTextColumn = [&](int x) {
    int lowest = 255, highest = 0;
    bool text = false;
    for (int y = band.top(); y <= band.bottom(); ++y) {
      const int grey = qGray(image.pixel(x, y));
      lowest = std::min(lowest, grey);
      highest = std::max(highest, grey);
      text = text || isText(x, y);
    }
    return text && highest - lowest > 40;
  };
  int from = -1, to = -1;
  for (int x = band.left(); x <= band.right(); ++x)
    if (isTextColumn(x)) {
      if (from < 0) from = x;
      to = x;
    }
  if (from < 0) return std::nullopt;
  const QFontMetrics metrics(font);
  const auto strongest = [&](int left, int right) {
    int most = 0;
    for (int x = std::max(left, band.left()); x <= std::min(right, band.right()); ++x)
      for (int y = band.top(); y <= band.bottom(); ++y)
        most = std::max(most, std::abs(qGray(image.pixel(x, y)) - background));
    return most;
  };
  return TwoParts{strongest(from, from + metrics.horizontalAdvance(firstText) - 2),
                  strongest(to - metrics.horizontalAdvance(endText) + 3, to),
                  std::abs(qGray(theme::muted().rgb()) - background), from};
}

}  // namespace korvantis::test
