#include "symbol_icon.h"

#include <QHash>

namespace korvantis {

namespace {

const QString kFallback = QStringLiteral("dialog-question");

const QHash<QString, QString>& table() {
  static const QHash<QString, QString> names = {
      {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
      {QStringLiteral("terminal.fill"), QStringLiteral("utilities-terminal")},
      {QStringLiteral("xmark"), QStringLiteral("window-close")},
      {QStringLiteral("trash"), QStringLiteral("edit-delete")},
      {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
      {QStringLiteral("play.circle"), QStringLiteral("media-playback-start")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
      {QStringLiteral("doc.text"), QStringLiteral("text-plain")},
      {QStringLiteral("note.text"), QStringLiteral("view-pim-notes")},
      {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
      {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("chevron.up"), QStringLiteral("arrow-up")},
      {QStringLiteral("chevron.right"), QStringLiteral("arrow-right")},
      {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-context")},
      {QStringLiteral("eye"), QStringLiteral("view-visible")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
      {QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo")},
      {QStringLiteral("tray.full"), QStringLiteral("mail-folder-inbox")},
      {QStringLiteral("tray.full.fill"), QStringLiteral("mail-folder-inbox")},
      {QStringLiteral("pin"), QStringLiteral("pin")},
      {QStringLiteral("pin.fill"), QStringLiteral("window-pin")},
      {QStringLiteral("star"), QStringLiteral("non-starred-symbolic")},
      {QStringLiteral("star.fill"), QStringLiteral("starred-symbolic")},
      {QStringLiteral("sparkles"), QStringLiteral("tools-wizard")},
      {QStringLiteral("bolt.fill"), QStringLiteral("system-run")},
      {QStringLiteral("brain.head.profile"), QStringLiteral("games-highscores")},
      {QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find")},
  };
  return names;
}

}  // namespace

QString symbolIconName(const QString& symbolName) { return table().value(symbolName, kFallback); }

QIcon symbolIcon(const QString& symbolName) {
  const QString name = symbolIconName(symbolName);
  QIcon icon = QIcon::fromTheme(name);
  return icon.isNull() ? QIcon::fromTheme(kFallback) : icon;
}

}  // namespace korvantis
