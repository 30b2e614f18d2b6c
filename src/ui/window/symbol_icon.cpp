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
  };
  return names;
}

}  // namespace

QString symbolIconName(const QString& symbolName) {
  return table().value(symbolName, kFallback);
}

QIcon symbolIcon(const QString& symbolName) {
  const QString name = symbolIconName(symbolName);
  QIcon icon = QIcon::fromTheme(name);
  return icon.isNull() ? QIcon::fromTheme(kFallback) : icon;
}

}  // namespace korvantis
