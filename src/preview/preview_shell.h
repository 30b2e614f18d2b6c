#pragma once
// The shell page that both web previews load first: a loader with the
// program's logo and the script functions updateContent(html), which swaps
// new content into the page without a reload, drip(), which brings the
// first content in element by element as far as the view reaches (the rest
// at once), and updateContentPiece(handOver,
// piece, last), which puts a large content together from its pieces and
// then hands it to updateContent; startOver() takes the page back to the
// loader, the next content dripping in as the first did.
#include <QString>

namespace korvantis {

// The whole page (UTF-8 when encoded). Made once, on the main thread.
const QString& previewShellHTML();

// The loader's logo, a 128 × 128 PNG, as a data URL.
QString previewLogoDataURL();

}  // namespace korvantis
