#include "symbol_icon.h"

#include "base/files.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <optional>

namespace korvantis {

namespace {

const QString kFallback = QStringLiteral("dialog-question");

const QHash<QString, QString>& table() {
  static const QHash<QString, QString> names = {
      {QStringLiteral("terminal"), QStringLiteral("dialog-scripts")},
      {QStringLiteral("terminal.fill"), QStringLiteral("dialog-scripts")},
      {QStringLiteral("xmark"), QStringLiteral("window-close")},
      {QStringLiteral("trash"), QStringLiteral("edit-delete")},
      {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
      {QStringLiteral("play.circle"), QStringLiteral("media-playback-start")},
      {QStringLiteral("bolt.fill"), QStringLiteral("flash")},
      {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("format-text-code")},
      {QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find")},
      {QStringLiteral("play.display"), QStringLiteral("media-playback-start")},
      {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("view-conversation-balloon")},
      {QStringLiteral("paperclip"), QStringLiteral("mail-attachment")},
      {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("view-split-left-right")},
      {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("view-history")},
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch")},
      {QStringLiteral("ellipsis"), QStringLiteral("overflow-menu")},
      {QStringLiteral("cpu.fill"), QStringLiteral("computer")},
      {QStringLiteral("cpu"), QStringLiteral("computer")},
      {QStringLiteral("cloud.fill"), QStringLiteral("folder-cloud")},
      {QStringLiteral("plus"), QStringLiteral("list-add")},
      {QStringLiteral("plus.circle.fill"), QStringLiteral("list-add")},
      {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-details")},
      {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("view-fullscreen")},
      {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause")},
      {QStringLiteral("text.quote"), QStringLiteral("format-text-blockquote")},
      {QStringLiteral("brain.head.profile"), QStringLiteral("user-identity")},
      {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("document-preview-archive")},
      {QStringLiteral("sparkles"), QStringLiteral("tools-wizard")},
      {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("lines-connector")},
      {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
      {QStringLiteral("cube.transparent"), QStringLiteral("object-group")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
      {QStringLiteral("star.fill"), QStringLiteral("draw-star")},
      {QStringLiteral("chevron.right"), QStringLiteral("arrow-right")},
      {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("waveform.path.ecg"), QStringLiteral("view-statistics")},
      {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-expand-left")},
      {QStringLiteral("questionmark"), QStringLiteral("help-contextual")},
      {QStringLiteral("gearshape.fill"), QStringLiteral("configure")},
      {QStringLiteral("testtube.2"), QStringLiteral("run-build-configure")},
      {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
      {QStringLiteral("timer"), QStringLiteral("chronometer")},
      {QStringLiteral("folder.fill"), QStringLiteral("folder")},
      {QStringLiteral("checkmark"), QStringLiteral("checkbox")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
      {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("dialog-ok-apply")},
      {QStringLiteral("arrow.uturn.backward.circle.fill"), QStringLiteral("edit-undo")},
      {QStringLiteral("chevron.up"), QStringLiteral("arrow-up")},
      {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error")},
      {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
      {QStringLiteral("doc.text"), QStringLiteral("text-plain")},
      {QStringLiteral("note.text"), QStringLiteral("view-pim-notes")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
      {QStringLiteral("eye"), QStringLiteral("view-visible")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
      {QStringLiteral("arrow.counterclockwise"), QStringLiteral("edit-undo")},
      {QStringLiteral("tray.full"), QStringLiteral("mail-folder-inbox")},
      {QStringLiteral("tray.full.fill"), QStringLiteral("mail-folder-inbox")},
      {QStringLiteral("pin"), QStringLiteral("pin")},
      {QStringLiteral("pin.fill"), QStringLiteral("window-pin")},
      {QStringLiteral("star"), QStringLiteral("non-starred-symbolic")},
      // The chat, composer and output views.
      {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
      {QStringLiteral("mic.fill"), QStringLiteral("media-record")},
      {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
      {QStringLiteral("arrow.down.doc"), QStringLiteral("document-save-as")},
      {QStringLiteral("arrow.down.doc.fill"), QStringLiteral("document-import")},
      {QStringLiteral("hand.thumbsup"), QStringLiteral("rating-unrated")},
      {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("favorite")},
      {QStringLiteral("hand.thumbsdown"), QStringLiteral("emblem-important")},
      {QStringLiteral("hand.thumbsdown.fill"), QStringLiteral("dialog-warning")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("emblem-warning")},
      {QStringLiteral("arrow.up.circle"), QStringLiteral("go-top")},
      {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
      {QStringLiteral("person.3.sequence.fill"), QStringLiteral("system-users")},
      {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
      {QStringLiteral("globe"), QStringLiteral("globe")},
      {QStringLiteral("paintbrush.fill"), QStringLiteral("draw-brush")},
      {QStringLiteral("doc.text.fill"), QStringLiteral("text-x-generic")},
      {QStringLiteral("doc.plaintext.fill"), QStringLiteral("text-plain")},
      {QStringLiteral("photo.fill"), QStringLiteral("image-x-generic")},
      {QStringLiteral("doc.richtext.fill"), QStringLiteral("application-pdf")},
      {QStringLiteral("archivebox.fill"), QStringLiteral("package-x-generic")},
      {QStringLiteral("doc.fill"), QStringLiteral("x-office-document")},
      {QStringLiteral("swift"), QStringLiteral("text-x-script")},
      {QStringLiteral("text.badge.checkmark"), QStringLiteral("format-text-code")},
      {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document")},
      {QStringLiteral("square.3.stack.3d"), QStringLiteral("configure-toolbars")},
      {QStringLiteral("square.stack.3d.up"), QStringLiteral("view-filter")},
      {QStringLiteral("slider.horizontal.3"), QStringLiteral("configure")},
      {QStringLiteral("text.badge.star"), QStringLiteral("bookmark-new")},
      {QStringLiteral("plus.message.fill"), QStringLiteral("mail-message-new")},
      {QStringLiteral("trash.circle"), QStringLiteral("edit-clear-history")},
      {QStringLiteral("waveform"), QStringLiteral("audio-volume-high")},
      {QStringLiteral("checkmark.shield"), QStringLiteral("security-high")},
      {QStringLiteral("person.fill"), QStringLiteral("user-identity")},
      {QStringLiteral("gear"), QStringLiteral("preferences-system")},
      {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkbox")},
      {QStringLiteral("square"), QStringLiteral("draw-rectangle")},
      {QStringLiteral("circle.dotted"), QStringLiteral("draw-circle")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("go-bottom")},
      {QStringLiteral("arrow.triangle.pull"), QStringLiteral("vcs-merge-request")},
      // The persistent agents.
      {QStringLiteral("bolt.circle.fill"), QStringLiteral("quickopen")},
      {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
      // The preview tab, its device frames and the debate arena.
      {QStringLiteral("paperplane.fill"), QStringLiteral("document-send")},
      {QStringLiteral("xmark.circle"), QStringLiteral("edit-clear")},
      {QStringLiteral("rectangle.on.rectangle.angled"), QStringLiteral("edit-copy")},
      {QStringLiteral("iphone"), QStringLiteral("smartphone")},
      {QStringLiteral("ipad"), QStringLiteral("tablet")},
      {QStringLiteral("macbook"), QStringLiteral("computer-laptop")},
      {QStringLiteral("flame.fill"), QStringLiteral("flameshot-tray")},
      {QStringLiteral("crown.fill"), QStringLiteral("games-highscores")},
      // Team flows: agents, the builder, the canvas and the run log.
      {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("edit-find-replace")},
      {QStringLiteral("quote.bubble"), QStringLiteral("dialog-messages")},
      {QStringLiteral("network"), QStringLiteral("network-workgroup")},
      {QStringLiteral("flag.fill"), QStringLiteral("flag-red")},
      {QStringLiteral("flag"), QStringLiteral("flag")},
      {QStringLiteral("squares.below.rectangle"), QStringLiteral("view-grid")},
      {QStringLiteral("cursorarrow.click.2"), QStringLiteral("tool-pointer")},
      // The simulator panel and the deploy popover.
      {QStringLiteral("power"), QStringLiteral("system-shutdown")},
      {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
      {QStringLiteral("iphone.gen3"), QStringLiteral("smartphone")},
      {QStringLiteral("globe.americas"), QStringLiteral("globe")},
      {QStringLiteral("globe.europe.africa"), QStringLiteral("globe")},
      {QStringLiteral("link"), QStringLiteral("insert-link")},
      // Onboarding, help, history and updates.
      {QStringLiteral("star.circle.fill"), QStringLiteral("draw-star")},
      {QStringLiteral("arrow.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("arrow.right"), QStringLiteral("arrow-right")},
      {QStringLiteral("chevron.left"), QStringLiteral("arrow-left")},
      {QStringLiteral("person.3.fill"), QStringLiteral("system-users")},
      {QStringLiteral("rocket.fill"), QStringLiteral("kt-start")},
      {QStringLiteral("lightbulb.fill"), QStringLiteral("help-hint")},
      {QStringLiteral("questionmark.circle.fill"), QStringLiteral("help-about")},
      {QStringLiteral("text.cursor"), QStringLiteral("edit-select-text")},
      {QStringLiteral("eye.fill"), QStringLiteral("view-visible")},
      {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), QStringLiteral("lines-connector")},
      {QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("view-conversation-balloon")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("dialog-ok")},
      {QStringLiteral("calendar"), QStringLiteral("view-calendar")},
      {QStringLiteral("bubble.left"), QStringLiteral("dialog-messages")},
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("download")},
      // The CLI launcher.
      {QStringLiteral("wand.and.stars"), QStringLiteral("tools-wizard")},
      {QStringLiteral("bolt.horizontal.fill"), QStringLiteral("flash")},
      // The settings sheet.
      {QStringLiteral("gearshape.2.fill"), QStringLiteral("configure")},
      {QStringLiteral("puzzlepiece.extension"), QStringLiteral("plugins")},
      {QStringLiteral("paperplane"), QStringLiteral("document-send")},
      {QStringLiteral("lock.shield"), QStringLiteral("security-high")},
  };
  return names;
}

}  // namespace

QString symbolIconName(const QString& symbolName) { return table().value(symbolName, kFallback); }

namespace {

// Icons and tinted pixmaps are looked up and drawn once: the theme lookup and
// the SVG rendering behind them cost more than a whole small view. Both are
// forgotten when the icon theme changes.
struct SymbolCache {
  QString theme;
  QHash<QString, QIcon> icons;
  QHash<QString, QIcon> themeIcons;
  QHash<QString, QPixmap> pixmaps;
  QHash<QString, qint64> answers;

  static SymbolCache& current() {
    static SymbolCache cache;
    if (const QString theme = QIcon::themeName(); theme != cache.theme) {
      cache.theme = theme;
      cache.icons.clear();
      cache.themeIcons.clear();
      cache.pixmaps.clear();
      cache.answers.clear();
    }
    return cache;
  }
};

// The drawn pixmaps of earlier starts. Drawing them from the theme's SVG files
// is a large part of the work before the window's first paint; reading them
// back costs next to nothing. The file starts with a stamp of what drew them
// (the program file, Qt, the icon theme and its index files) and is ignored
// when the stamp differs; each image is kept as its raw 32-bit pixels. It
// also keeps the theme's answers about the symbols' icons (whether one is
// there, what size it draws at), so that the icons need not be looked up.
class SymbolPixmapFile {
 public:
  static SymbolPixmapFile& instance() {
    static SymbolPixmapFile file;
    return file;
  }

  void setPath(const QString& path) {
    path_ = path;
    loaded_ = false;
    dirty_ = false;
    images_.clear();
    answers_.clear();
  }

  std::optional<QPixmap> find(const QString& key) {
    if (path_.isEmpty()) return std::nullopt;
    if (!loaded_) load();
    const auto it = images_.constFind(key);
    if (it == images_.constEnd()) return std::nullopt;
    QPixmap pixmap = QPixmap::fromImage(it->image);
    pixmap.setDevicePixelRatio(it->devicePixelRatio);
    return pixmap;
  }

  std::optional<qint64> findAnswer(const QString& key) {
    if (path_.isEmpty()) return std::nullopt;
    if (!loaded_) load();
    const auto it = answers_.constFind(key);
    if (it == answers_.constEnd()) return std::nullopt;
    return *it;
  }

  void add(const QString& key, const QPixmap& pixmap) {
    if (path_.isEmpty() || pixmap.isNull() || images_.size() >= kMaxImages) return;
    QImage image = pixmap.toImage();
    if (image.depth() != 32 || image.width() > kMaxSide || image.height() > kMaxSide) return;
    images_.insert(key, Entry{image, pixmap.devicePixelRatio()});
    changed();
  }

  void addAnswer(const QString& key, qint64 answer) {
    if (path_.isEmpty() || answers_.size() >= kMaxImages) return;
    answers_.insert(key, answer);
    changed();
  }

  void changed() {
    dirty_ = true;
    // Written once the start's drawing is over, on the thread of the
    // application; the file is rewritten whole.
    if (saveScheduled_ || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
      return;
    saveScheduled_ = true;
    QTimer::singleShot(kSaveDelayMs, QCoreApplication::instance(), [this] {
      saveScheduled_ = false;
      save();
    });
  }

  void save() {
    if (path_.isEmpty() || !dirty_) return;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QByteArray(kMagic) << stamp() << quint32(images_.size());
    for (auto it = images_.constBegin(); it != images_.constEnd(); ++it) {
      const QImage& image = it->image;
      QByteArray pixels;
      pixels.reserve(qsizetype(image.width()) * image.height() * 4);
      for (int y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
      out << it.key() << it->devicePixelRatio << qint32(image.format()) << qint32(image.width())
          << qint32(image.height()) << pixels;
    }
    out << quint32(answers_.size());
    for (auto it = answers_.constBegin(); it != answers_.constEnd(); ++it) out << it.key() << *it;
    if (writeFileAtomically(path_, bytes, nullptr, AtomicFileWriter::Kind::privateData)) dirty_ = false;
  }

 private:
  struct Entry {
    QImage image;
    qreal devicePixelRatio = 1.0;
  };
  static constexpr const char* kMagic = "korvantis-symbol-pixmaps-2";
  static constexpr int kMaxImages = 4000;
  static constexpr int kMaxSide = 512;
  static constexpr int kSaveDelayMs = 2000;

  static QByteArray stamp() {
    QByteArray s = qVersion();
    const QFileInfo program(QCoreApplication::applicationFilePath());
    s += '|' + program.filePath().toUtf8() + ':' + QByteArray::number(program.lastModified().toMSecsSinceEpoch()) +
         ':' + QByteArray::number(program.size());
    QStringList themes = {QIcon::themeName(), QIcon::fallbackThemeName()};
    for (const QString& theme : themes) {
      s += '|' + theme.toUtf8();
      for (const QString& dir : QIcon::themeSearchPaths()) {
        const QFileInfo index(dir + QLatin1Char('/') + theme + QStringLiteral("/index.theme"));
        if (index.exists())
          s += ':' + index.filePath().toUtf8() + '@' + QByteArray::number(index.lastModified().toMSecsSinceEpoch());
      }
    }
    return s;
  }

  void load() {
    loaded_ = true;
    QFile file(path_);
    if (!openRegularFile(file)) return;
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
    QByteArray magic, fileStamp;
    quint32 count = 0;
    in >> magic >> fileStamp >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || fileStamp != stamp() || count > kMaxImages) return;
    QHash<QString, Entry> images;
    for (quint32 i = 0; i < count; ++i) {
      QString key;
      qreal dpr = 0;
      qint32 format = 0, width = 0, height = 0;
      QByteArray pixels;
      in >> key >> dpr >> format >> width >> height >> pixels;
      if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
          dpr <= 0 || pixels.size() != qsizetype(width) * height * 4)
        return;
      QImage image(width, height, QImage::Format(format));
      if (image.isNull() || image.depth() != 32) return;
      for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * width * 4, size_t(width) * 4);
      images.insert(key, Entry{image, dpr});
    }
    quint32 answerCount = 0;
    in >> answerCount;
    if (in.status() != QDataStream::Ok || answerCount > kMaxImages) return;
    QHash<QString, qint64> answers;
    for (quint32 i = 0; i < answerCount; ++i) {
      QString key;
      qint64 answer = 0;
      in >> key >> answer;
      if (in.status() != QDataStream::Ok) return;
      answers.insert(key, answer);
    }
    images_ = std::move(images);
    answers_ = std::move(answers);
  }

  QString path_;
  bool loaded_ = false;
  bool dirty_ = false;
  bool saveScheduled_ = false;
  QHash<QString, Entry> images_;
  QHash<QString, qint64> answers_;
};

}  // namespace

QPixmap cachedSymbolPixmap(const QString& kind, const QString& symbolName, const QColor& color, int size,
                           const std::function<QPixmap()>& draw) {
  SymbolCache& cache = SymbolCache::current();
  const QString key = kind + QLatin1Char('|') + symbolName + QLatin1Char('|') + QString::number(color.rgba(), 16) +
                      QLatin1Char('|') + QString::number(size);
  if (const auto it = cache.pixmaps.constFind(key); it != cache.pixmaps.constEnd()) return *it;
  SymbolPixmapFile& file = SymbolPixmapFile::instance();
  const QString fileKey = cache.theme + QLatin1Char('|') + key;
  if (std::optional<QPixmap> kept = file.find(fileKey)) {
    cache.pixmaps.insert(key, *kept);
    return *kept;
  }
  QPixmap pixmap = draw();
  cache.pixmaps.insert(key, pixmap);
  file.add(fileKey, pixmap);
  return pixmap;
}

namespace {

// The theme's answer to a question about a symbol, asked once: kept in memory
// and in the file of the last start like the pixmaps.
qint64 cachedSymbolAnswer(const QString& question, const QString& symbolName,
                          const std::function<qint64()>& ask) {
  SymbolCache& cache = SymbolCache::current();
  const QString key = question + QLatin1Char('|') + symbolName;
  if (const auto it = cache.answers.constFind(key); it != cache.answers.constEnd()) return *it;
  SymbolPixmapFile& file = SymbolPixmapFile::instance();
  const QString fileKey = cache.theme + QLatin1Char('|') + key;
  if (std::optional<qint64> kept = file.findAnswer(fileKey)) {
    cache.answers.insert(key, *kept);
    return *kept;
  }
  const qint64 answer = ask();
  cache.answers.insert(key, answer);
  file.addAnswer(fileKey, answer);
  return answer;
}

// The theme's own icon of a symbol: its name in the table, or the fallback
// icon when the theme has no icon of that name.
QIcon themeSymbolIcon(const QString& symbolName) {
  SymbolCache& cache = SymbolCache::current();
  if (const auto it = cache.themeIcons.constFind(symbolName); it != cache.themeIcons.constEnd()) return *it;
  QIcon icon = QIcon::fromTheme(symbolIconName(symbolName));
  if (icon.isNull()) icon = QIcon::fromTheme(kFallback);
  cache.themeIcons.insert(symbolName, icon);
  return icon;
}

QString sizeText(const QSize& size) { return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()); }

// A symbol's icon that answers as the theme's icon does, from what the theme
// answered at an earlier start when it can: looking the icon up in the theme
// and drawing its SVG file are most of what a button with a symbol costs
// before the window's first paint. The theme's icon is asked only for
// pictures and answers not kept yet.
class SymbolIconEngine final : public QIconEngine {
 public:
  explicit SymbolIconEngine(QString symbolName) : symbolName_(std::move(symbolName)) {}

  QIconEngine* clone() const override { return new SymbolIconEngine(symbolName_); }
  QString key() const override { return QStringLiteral("KorvantisSymbol"); }

  bool isNull() override {
    return cachedSymbolAnswer(QStringLiteral("null"), symbolName_,
                              [this] { return qint64(themeSymbolIcon(symbolName_).isNull()); }) != 0;
  }

  QString iconName() override {
    const bool named = cachedSymbolAnswer(QStringLiteral("named"), symbolName_, [this] {
                         return qint64(!QIcon::fromTheme(symbolIconName(symbolName_)).isNull());
                       }) != 0;
    return named ? symbolIconName(symbolName_) : kFallback;
  }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // An icon answers for the application's pixel ratio; at a ratio of 1 the
    // theme icon's answer is its engine's own.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const qint64 packed =
        cachedSymbolAnswer(question(QStringLiteral("actual"), size, mode, state, dpr), symbolName_, [&] {
          const QIcon icon = themeSymbolIcon(symbolName_);
          const QSize actual = dpr > 1.0 ? icon.actualSize((QSizeF(size) / dpr).toSize(), mode, state) * dpr
                                         : icon.actualSize(size, mode, state);
          return (qint64(actual.width()) << 32) | quint32(actual.height());
        });
    return {int(packed >> 32), int(quint32(packed))};
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return cachedSymbolPixmap(question(QStringLiteral("engine"), size, mode, state, 1.0), symbolName_, QColor(),
                              size.width(),
                              [&] { return themeSymbolIcon(symbolName_).pixmap(size, 1.0, mode, state); });
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    if (scale <= 1.0) return pixmap(size, mode, state);
    return cachedSymbolPixmap(question(QStringLiteral("engine"), size, mode, state, scale), symbolName_, QColor(),
                              size.width(), [&] {
                                return themeSymbolIcon(symbolName_).pixmap((QSizeF(size) / scale).toSize(), scale,
                                                                            mode, state);
                              });
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // As the theme's icons paint: their picture for the rectangle at the
    // device's pixel ratio.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
  }

  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return themeSymbolIcon(symbolName_).availableSizes(mode, state);
  }

 private:
  static QString question(const QString& what, const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
    return what + QLatin1Char(':') + QString::number(int(mode)) + QLatin1Char(':') + QString::number(int(state)) +
           QLatin1Char(':') + sizeText(size) + QLatin1Char('@') + QString::number(scale);
  }

  QString symbolName_;
};

}  // namespace

QIcon symbolIcon(const QString& symbolName) {
  SymbolCache& cache = SymbolCache::current();
  if (const auto it = cache.icons.constFind(symbolName); it != cache.icons.constEnd()) return *it;
  const QIcon icon(new SymbolIconEngine(symbolName));
  cache.icons.insert(symbolName, icon);
  return icon;
}

QPixmap symbolIconPixmap(const QString& symbolName, int size) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return cachedSymbolPixmap(QStringLiteral("icon@") + QString::number(dpr), symbolName, QColor(), size,
                            [&] { return symbolIcon(symbolName).pixmap(size, size); });
}

void setSymbolPixmapFile(const QString& path) {
  SymbolCache& cache = SymbolCache::current();
  cache.icons.clear();
  cache.themeIcons.clear();
  cache.pixmaps.clear();
  cache.answers.clear();
  SymbolPixmapFile::instance().setPath(path);
}

void saveSymbolPixmapFile() { SymbolPixmapFile::instance().save(); }

QPixmap symbolPixmap(const QString& symbolName, const QColor& color, int size) {
  return cachedSymbolPixmap(QStringLiteral("plain"), symbolName, color, size, [&] {
    QPixmap pixmap = symbolIcon(symbolName).pixmap(size, size);
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
  });
}

}  // namespace korvantis
