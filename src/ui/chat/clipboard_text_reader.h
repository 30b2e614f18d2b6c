#pragma once
// The clipboard's text read off the main thread. Qt reads a selection on
// the thread that asks, waiting for its owner to hand over every piece; a
// pasted document of megabytes held the window for half a second and more
// (the owner's own speed counts too). Under X11 the text is asked for on a
// connection of its own, on a worker thread; elsewhere there is no such
// reader and the caller reads the clipboard as usual.
#include <QFuture>
#include <QString>
#include <optional>

namespace korvantis {

// Whether readClipboardTextOffThread can be used here (an X11 display).
bool canReadClipboardTextOffThread();

// The clipboard's text, asked for as UTF-8: empty when its owner does not
// answer within `timeoutMs` at any step; nothing when it has no UTF-8 text
// to give or the display cannot be reached (then the clipboard is read as
// usual).
QFuture<std::optional<QString>> readClipboardTextOffThread(int timeoutMs = 5000);

}  // namespace korvantis
