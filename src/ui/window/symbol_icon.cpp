#include "symbol_icon.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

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
      {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
      {QStringLiteral("checkmark"), QStringLiteral("checkmark")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("dialog-ok-apply")},
      {QStringLiteral("arrow.uturn.backward.circle.fill"), QStringLiteral("edit-undo")},
      {QStringLiteral("chevron.up"), QStringLiteral("arrow-up")},
      {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
      {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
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
