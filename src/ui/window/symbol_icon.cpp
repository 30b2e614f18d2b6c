#include "symbol_icon.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace korvantis {

namespace {

const QString kFallback = QStringLiteral("dialog-question");

const QHash<QString, QString>& table() {
  static const QHash<QString, QString> names = {
      {QStringLiteral("terminal"), QStringLiteral("akonadiconsole")},
      {QStringLiteral("terminal.fill"), QStringLiteral("utilities-terminal")},
      {QStringLiteral("xmark"), QStringLiteral("window-close")},
      {QStringLiteral("trash"), QStringLiteral("edit-delete")},
      {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
      {QStringLiteral("play.circle"), QStringLiteral("media-playback-start")},
      {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
      {QStringLiteral("checkmark"), QStringLiteral("dialog-ok")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("dialog-ok-apply")},
      {QStringLiteral("arrow.uturn.backward.circle.fill"), QStringLiteral("edit-undo")},
      {QStringLiteral("chevron.up"), QStringLiteral("arrow-up")},
      {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
      {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
      {QStringLiteral("doc.text"), QStringLiteral("text-plain")},
      {QStringLiteral("note.text"), QStringLiteral("view-pim-notes")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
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

QPixmap symbolPixmap(const QString& symbolName, const QColor& color, int size) {
  QPixmap pixmap = symbolIcon(symbolName).pixmap(size, size);
  if (pixmap.isNull()) return pixmap;
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

}  // namespace korvantis
