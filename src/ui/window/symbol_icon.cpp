/*
 * Turns symbol names into icons and pixmaps and keeps what was drawn, in memory and in a file read
 * back at the next start. symbolIcon hands out icons whose engine knows just the symbol's name;
 * its pictures and actual sizes come through cachedSymbolPixmap and cachedSymbolAnswer, which ask
 * the memory, then the file, and only then the icon theme. symbolShape and symbolPixmap build
 * scaled and tinted pictures on top of those icons. addOwnSymbolDrawings has to run before the
 * first picture is asked for, and the file takes part once setSymbolPixmapFile has named it.
 */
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

// Stands in both for a symbol missing from the table and for a table name that no icon is found
// for.
const QString kFallback = QStringLiteral("dialog-question");

// The program's own drawings (symbols/*.svg, built into the program), for
// the symbols the theme has no fitting picture of. They are found as icons
// of these names outside the theme, so the table names them as any other.
// They are drawn in the theme's text colour on a 16-unit square; a mark cut
// out of a filled shape (the tick of a filled circle) is drawn with
// comp-op="dst-out", so that tinting keeps it open.
const QString kOwnPrefix = QStringLiteral("korvantis.");
const QString kOwnFolder = QStringLiteral(":/korvantis/symbols");

// Symbol names to icon names: the theme's, or "korvantis." and the symbol
// name for the program's own drawing.
const QHash<QString, QString>& table() {
  // Built on the first call and shared afterwards. Several symbols may lead to one icon, as "gear"
  // and "gearshape.fill" do; a symbol entered twice would keep the later row.
  static const QHash<QString, QString> names = {
      {QStringLiteral("terminal"), QStringLiteral("dialog-scripts")},
      {QStringLiteral("terminal.fill"), QStringLiteral("dialog-scripts")},
      {QStringLiteral("xmark"), QStringLiteral("korvantis.xmark")},
      {QStringLiteral("trash"), QStringLiteral("edit-delete")},
      {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
      {QStringLiteral("play.circle"), QStringLiteral("media-playback-start")},
      {QStringLiteral("bolt.fill"), QStringLiteral("korvantis.bolt.fill")},
      {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("format-text-code")},
      {QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find")},
      {QStringLiteral("play.display"), QStringLiteral("korvantis.play.display")},
      {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("view-conversation-balloon")},
      {QStringLiteral("paperclip"), QStringLiteral("mail-attachment")},
      {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("view-split-left-right")},
      {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("edit-undo-history")},
      {QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch")},
      {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
      {QStringLiteral("cpu.fill"), QStringLiteral("korvantis.cpu.fill")},
      {QStringLiteral("cpu"), QStringLiteral("korvantis.cpu")},
      {QStringLiteral("cloud.fill"), QStringLiteral("korvantis.cloud.fill")},
      {QStringLiteral("plus"), QStringLiteral("list-add")},
      {QStringLiteral("plus.circle.fill"), QStringLiteral("korvantis.plus.circle.fill")},
      {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-details")},
      {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("view-fullscreen")},
      {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause")},
      {QStringLiteral("text.quote"), QStringLiteral("format-text-blockquote")},
      {QStringLiteral("brain.head.profile"), QStringLiteral("korvantis.brain.head.profile")},
      {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("document-preview-archive")},
      {QStringLiteral("sparkles"), QStringLiteral("korvantis.sparkles")},
      {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("lines-connector")},
      {QStringLiteral("questionmark.circle"), QStringLiteral("korvantis.questionmark.circle")},
      {QStringLiteral("cube.transparent"), QStringLiteral("korvantis.cube.transparent")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
      {QStringLiteral("star.fill"), QStringLiteral("draw-star")},
      {QStringLiteral("chevron.right"), QStringLiteral("arrow-right")},
      {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
      {QStringLiteral("waveform.path.ecg"), QStringLiteral("korvantis.waveform.path.ecg")},
      {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-expand-left")},
      {QStringLiteral("questionmark"), QStringLiteral("question")},
      {QStringLiteral("gearshape.fill"), QStringLiteral("korvantis.gearshape.fill")},
      {QStringLiteral("testtube.2"), QStringLiteral("korvantis.testtube.2")},
      {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
      {QStringLiteral("timer"), QStringLiteral("chronometer")},
      {QStringLiteral("folder.fill"), QStringLiteral("folder")},
      {QStringLiteral("checkmark"), QStringLiteral("checkbox")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("korvantis.xmark.circle.fill")},
      {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("korvantis.checkmark.circle.fill")},
      {QStringLiteral("arrow.uturn.backward.circle.fill"), QStringLiteral("edit-undo")},
      {QStringLiteral("chevron.up"), QStringLiteral("arrow-up")},
      {QStringLiteral("xmark.octagon.fill"), QStringLiteral("korvantis.xmark.octagon.fill")},
      {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
      {QStringLiteral("doc.text"), QStringLiteral("text-plain")},
      {QStringLiteral("note.text"), QStringLiteral("view-pim-notes")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("korvantis.exclamationmark.triangle")},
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
      {QStringLiteral("mic.fill"), QStringLiteral("korvantis.mic.fill")},
      {QStringLiteral("arrow.up"), QStringLiteral("korvantis.arrow.up")},
      {QStringLiteral("arrow.down.doc"), QStringLiteral("document-save-as")},
      {QStringLiteral("arrow.down.doc.fill"), QStringLiteral("document-import")},
      {QStringLiteral("hand.thumbsup"), QStringLiteral("korvantis.hand.thumbsup")},
      {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("korvantis.hand.thumbsup.fill")},
      {QStringLiteral("hand.thumbsdown"), QStringLiteral("korvantis.hand.thumbsdown")},
      {QStringLiteral("hand.thumbsdown.fill"), QStringLiteral("korvantis.hand.thumbsdown.fill")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("korvantis.exclamationmark.triangle.fill")},
      {QStringLiteral("arrow.up.circle"), QStringLiteral("korvantis.arrow.up.circle")},
      {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
      {QStringLiteral("person.3.sequence.fill"), QStringLiteral("group")},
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
      {QStringLiteral("text.badge.checkmark"), QStringLiteral("korvantis.text.badge.checkmark")},
      {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document")},
      {QStringLiteral("square.3.stack.3d"), QStringLiteral("layer-visible-on")},
      {QStringLiteral("square.stack.3d.up"), QStringLiteral("korvantis.square.stack.3d.up")},
      {QStringLiteral("slider.horizontal.3"), QStringLiteral("configure")},
      {QStringLiteral("text.badge.star"), QStringLiteral("bookmark-new")},
      {QStringLiteral("plus.message.fill"), QStringLiteral("korvantis.plus.message.fill")},
      {QStringLiteral("trash.circle"), QStringLiteral("korvantis.trash.circle")},
      {QStringLiteral("waveform"), QStringLiteral("view-media-visualization")},
      {QStringLiteral("checkmark.shield"), QStringLiteral("security-high")},
      {QStringLiteral("person.fill"), QStringLiteral("user-identity")},
      {QStringLiteral("gear"), QStringLiteral("korvantis.gearshape.fill")},
      {QStringLiteral("checkmark.square.fill"), QStringLiteral("korvantis.checkmark.square.fill")},
      {QStringLiteral("square"), QStringLiteral("korvantis.square")},
      {QStringLiteral("circle.dotted"), QStringLiteral("korvantis.circle.dotted")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("korvantis.arrow.down.circle")},
      {QStringLiteral("arrow.triangle.pull"), QStringLiteral("vcs-merge-request")},
      // The persistent agents.
      {QStringLiteral("bolt.circle.fill"), QStringLiteral("korvantis.bolt.circle.fill")},
      {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
      // The preview tab, its device frames and the debate arena.
      {QStringLiteral("paperplane.fill"), QStringLiteral("korvantis.paperplane.fill")},
      {QStringLiteral("xmark.circle"), QStringLiteral("korvantis.xmark.circle")},
      {QStringLiteral("rectangle.on.rectangle.angled"), QStringLiteral("edit-copy")},
      {QStringLiteral("iphone"), QStringLiteral("smartphone")},
      {QStringLiteral("ipad"), QStringLiteral("tablet")},
      {QStringLiteral("macbook"), QStringLiteral("computer-laptop")},
      {QStringLiteral("flame.fill"), QStringLiteral("korvantis.flame.fill")},
      {QStringLiteral("crown.fill"), QStringLiteral("korvantis.crown.fill")},
      // Team flows: agents, the builder, the canvas and the run log.
      {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("edit-find-replace")},
      {QStringLiteral("quote.bubble"), QStringLiteral("dialog-messages")},
      {QStringLiteral("network"), QStringLiteral("distribute-graph")},
      {QStringLiteral("flag.fill"), QStringLiteral("flag-red")},
      {QStringLiteral("flag"), QStringLiteral("flag")},
      {QStringLiteral("squares.below.rectangle"), QStringLiteral("korvantis.squares.below.rectangle")},
      {QStringLiteral("cursorarrow.click.2"), QStringLiteral("tool-pointer")},
      // The simulator panel and the deploy popover.
      {QStringLiteral("power"), QStringLiteral("system-shutdown")},
      {QStringLiteral("iphone.gen3"), QStringLiteral("smartphone")},
      {QStringLiteral("globe.americas"), QStringLiteral("globe")},
      {QStringLiteral("globe.europe.africa"), QStringLiteral("globe")},
      {QStringLiteral("link"), QStringLiteral("korvantis.link")},
      // Onboarding, help, history and updates.
      {QStringLiteral("star.circle.fill"), QStringLiteral("draw-star")},
      {QStringLiteral("arrow.down"), QStringLiteral("korvantis.arrow.down")},
      {QStringLiteral("arrow.right"), QStringLiteral("korvantis.arrow.right")},
      {QStringLiteral("chevron.left"), QStringLiteral("arrow-left")},
      {QStringLiteral("person.3.fill"), QStringLiteral("group")},
      {QStringLiteral("rocket.fill"), QStringLiteral("korvantis.rocket.fill")},
      {QStringLiteral("lightbulb.fill"), QStringLiteral("korvantis.lightbulb.fill")},
      {QStringLiteral("questionmark.circle.fill"), QStringLiteral("korvantis.questionmark.circle.fill")},
      {QStringLiteral("text.cursor"), QStringLiteral("edit-select-text")},
      {QStringLiteral("eye.fill"), QStringLiteral("view-visible")},
      {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), QStringLiteral("lines-connector")},
      {QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("view-conversation-balloon")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("korvantis.checkmark.circle")},
      {QStringLiteral("calendar"), QStringLiteral("view-calendar")},
      {QStringLiteral("bubble.left"), QStringLiteral("dialog-messages")},
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("korvantis.arrow.down.circle.fill")},
      // The CLI launcher.
      {QStringLiteral("wand.and.stars"), QStringLiteral("tools-wizard")},
      {QStringLiteral("bolt.horizontal.fill"), QStringLiteral("korvantis.bolt.horizontal.fill")},
      // The settings sheet.
      {QStringLiteral("gearshape.2.fill"), QStringLiteral("korvantis.gearshape.2.fill")},
      {QStringLiteral("puzzlepiece.extension"), QStringLiteral("korvantis.puzzlepiece.extension")},
      {QStringLiteral("paperplane"), QStringLiteral("document-send")},
      {QStringLiteral("lock.shield"), QStringLiteral("security-high")},
  };
  return names;
}

}  // namespace

// Only reads the table: the result may still be a name the theme lacks. themeSymbolIcon and the
// engine's iconName deal with that case.
QString symbolIconName(const QString& symbolName) { return table().value(symbolName, kFallback); }

// Until Qt searches this folder, a name such as "korvantis.xmark" is not found there, and the
// fallback icon drawn instead would stay in the caches. The folder goes after the paths already
// set, and a second call adds nothing.
void addOwnSymbolDrawings() {
  QStringList paths = QIcon::fallbackSearchPaths();
  if (paths.contains(kOwnFolder)) return;
  paths << kOwnFolder;
  QIcon::setFallbackSearchPaths(paths);
}

// Sorted because a QHash gives its keys in no fixed order.
QStringList symbolNames() {
  QStringList names = table().keys();
  names.sort();
  return names;
}

namespace {

// Icons and tinted pixmaps are looked up and drawn once: the theme lookup and
// the SVG rendering behind them cost more than a whole small view. Both are
// forgotten when the icon theme changes.
struct SymbolCache {
  // The icon theme that the maps below were filled under.
  QString theme;
  QHash<QString, QIcon> icons;
  QHash<QString, QIcon> themeIcons;
  QHash<QString, QPixmap> pixmaps;
  // By question and symbol; what a number means is up to the question, from a plain 0 or 1 to a
  // packed size.
  QHash<QString, qint64> answers;

  // The theme is compared on each call, so a change of theme takes effect at the next lookup
  // without any signal. Going to the maps by another way would bring back pictures of the former
  // theme.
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

  // Starts afresh for another file; an empty path turns the file off. Entries not saved yet are
  // dropped, and reading waits for the first lookup. saveScheduled_ stays as it is, because a
  // timer already running still fires; it then finds dirty_ false and writes nothing unless new
  // entries came in.
  void setPath(const QString& path) {
    path_ = path;
    loaded_ = false;
    dirty_ = false;
    images_.clear();
    answers_.clear();
  }

  // Absent means not kept, and the caller then draws the picture and adds it. The lookup has to
  // come before add: it triggers load, which replaces the whole map and can throw away entries
  // added earlier.
  std::optional<QPixmap> find(const QString& key) {
    if (path_.isEmpty()) return std::nullopt;
    if (!loaded_) load();
    const auto it = images_.constFind(key);
    if (it == images_.constEnd()) return std::nullopt;
    QPixmap pixmap = QPixmap::fromImage(it->image);
    // The pixels alone do not say how dense they are: without the ratio a 32-pixel picture made
    // for a ratio of 2 would be shown 32 units wide instead of 16.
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
    // A null picture is not kept, so a symbol that could not be drawn is tried again at the next
    // start. At the limit, new pictures stay in memory only.
    if (path_.isEmpty() || pixmap.isNull() || images_.size() >= kMaxImages) return;
    QImage image = pixmap.toImage();
    // save() writes 4 bytes per pixel and load() refuses longer sides, so other pictures must not
    // get in.
    if (image.depth() != 32 || image.width() > kMaxSide || image.height() > kMaxSide) return;
    images_.insert(key, Entry{image, pixmap.devicePixelRatio()});
    changed();
  }

  void addAnswer(const QString& key, qint64 answer) {
    if (path_.isEmpty() || answers_.size() >= kMaxImages) return;
    answers_.insert(key, answer);
    changed();
  }

  // Marks the maps as newer than the file and arranges one save for a burst of changes: further
  // ones within the 2 seconds find saveScheduled_ set. Without an application, or on another
  // thread, no timer is started, and the entries wait for a later change or for
  // saveSymbolPixmapFile.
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

  // Writes the magic text, the stamp, the number of pictures, the pictures, the number of answers
  // and the answers. load() reads in the same order with the same types, so both have to change
  // together.
  void save() {
    if (path_.isEmpty() || !dirty_) return;
    QByteArray bytes;
    // Neither side sets a stream version: the stamp holds Qt's version, so a file from another Qt
    // is refused before its entries are read.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QByteArray(kMagic) << stamp() << quint32(images_.size());
    for (auto it = images_.constBegin(); it != images_.constEnd(); ++it) {
      const QImage& image = it->image;
      QByteArray pixels;
      pixels.reserve(qsizetype(image.width()) * image.height() * 4);
      // Row by row, because a scan line may be longer in memory than its pixels; the kept bytes
      // have no gaps, 4096 for a picture of 32 × 32.
      for (int y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
      out << it.key() << it->devicePixelRatio << qint32(image.format()) << qint32(image.width())
          << qint32(image.height()) << pixels;
    }
    out << quint32(answers_.size());
    for (auto it = answers_.constBegin(); it != answers_.constEnd(); ++it) out << it.key() << *it;
    // After a failed write dirty_ stays set, and the next save tries again.
    if (writeFileAtomically(path_, bytes, nullptr, AtomicFileWriter::Kind::privateData)) dirty_ = false;
  }

 private:
  struct Entry {
    QImage image;
    qreal devicePixelRatio = 1.0;
  };
  // load() takes only a file that begins with this exact text; a new layout of the file goes with
  // a new text.
  static constexpr const char* kMagic = "korvantis-symbol-pixmaps-2";
  // For pictures and answers each, when adding as well as when loading; it also bounds the loops
  // over the counts read from the file.
  static constexpr int kMaxImages = 4000;
  static constexpr int kMaxSide = 512;
  static constexpr int kSaveDelayMs = 2000;

  // Puts together Qt's version, the program's path, time and size, and for the current and the
  // fallback theme the name and the time of each index file found. A rebuilt program or an updated
  // theme index gives another text. The fallback theme counts because Qt looks there for icons the
  // current one lacks.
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

  // Takes the file as a whole or not at all: entries gather in local maps, and each failed check
  // returns before the members are touched. What is left then is an empty store, which fills again
  // as pictures are drawn.
  void load() {
    // Set before anything can fail, so a missing or refused file is tried once and not at each
    // lookup.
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
      // The byte count must match the sides exactly, 1024 for 16 × 16; with fewer, the copy below
      // would read past the end. The sides are bounded first, which keeps the product small.
      if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
          dpr <= 0 || pixels.size() != qsizetype(width) * height * 4)
        return;
      QImage image(width, height, QImage::Format(format));
      // The format number comes from the file: a format of another depth has rows of another
      // length than the 4 bytes per pixel copied below.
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

  // Empty while no file is in use; lookups, adding and saving then do nothing.
  QString path_;
  // Whether reading was tried, not whether it worked.
  bool loaded_ = false;
  bool dirty_ = false;
  bool saveScheduled_ = false;
  QHash<QString, Entry> images_;
  QHash<QString, qint64> answers_;
};

}  // namespace

QPixmap cachedSymbolPixmap(const QString& kind, const QString& symbolName, const QColor& color, int size,
                           const std::function<QPixmap()>& draw) {
  // draw must depend on nothing but the parts of the key, as its result outlives the run; whatever
  // else matters, such as a pixel ratio, belongs in kind. Drawing may come back here for an inner
  // picture, as symbolPixmap does through the icon engine, so no iterator into the map is held
  // across it.
  SymbolCache& cache = SymbolCache::current();
  // For the kind "plain", red at size 16 gives "plain|xmark|ffff0000|16": alpha first, then red,
  // green and blue in hex.
  const QString key = kind + QLatin1Char('|') + symbolName + QLatin1Char('|') + QString::number(color.rgba(), 16) +
                      QLatin1Char('|') + QString::number(size);
  if (const auto it = cache.pixmaps.constFind(key); it != cache.pixmaps.constEnd()) return *it;
  SymbolPixmapFile& file = SymbolPixmapFile::instance();
  // The memory is emptied when the theme changes, but the file may collect several themes in one
  // run, so its key starts with the theme's name.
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
  // The question has to carry whatever the answer depends on besides the symbol, such as size and
  // ratio; "null|xmark" needs neither.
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
  // QIcon::fromTheme gives a null icon for an unknown name. If the fallback is missing too, the
  // null icon is kept and the engine's isNull reports it.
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
  // Just the name is held, no icon and no theme: an icon already set on a button therefore asks
  // again under the current theme once that has changed.
  explicit SymbolIconEngine(QString symbolName) : symbolName_(std::move(symbolName)) {}

  QIconEngine* clone() const override { return new SymbolIconEngine(symbolName_); }
  QString key() const override { return QStringLiteral("KorvantisSymbol"); }

  bool isNull() override {
    return cachedSymbolAnswer(QStringLiteral("null"), symbolName_,
                              [this] { return qint64(themeSymbolIcon(symbolName_).isNull()); }) != 0;
  }

  QString iconName() override {
    // Asks QIcon::fromTheme directly, since themeSymbolIcon has already swapped in the fallback
    // and would hide that the name is missing.
    const bool named = cachedSymbolAnswer(QStringLiteral("named"), symbolName_, [this] {
                         return qint64(!QIcon::fromTheme(symbolIconName(symbolName_)).isNull());
                       }) != 0;
    return named ? symbolIconName(symbolName_) : kFallback;
  }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // An icon answers for the application's pixel ratio; at a ratio of 1 the
    // theme icon's answer is its engine's own.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Width and height share one number, the width in the upper 32 bits: 22 × 16 becomes 22 ·
    // 4294967296 + 16 = 94489280528. The cast of the height to quint32 keeps a negative value from
    // spreading its sign over the width.
    const qint64 packed =
        cachedSymbolAnswer(question(QStringLiteral("actual"), size, mode, state, dpr), symbolName_, [&] {
          const QIcon icon = themeSymbolIcon(symbolName_);
          // The size comes in device pixels: at a ratio of 2, 44 × 44 is asked of the theme icon
          // as 22 × 22, and its answer is doubled again.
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
    // For 32 × 32 pixels at a scale of 2 the theme icon is asked for 16 × 16 units at that ratio,
    // so the choice of drawing goes by the size seen and not by the pixel count.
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
    // Normal mode, state off and 32 × 32 at a scale of 2 give "engine:0:1:32x32@2". Leaving out a
    // part would let two different pictures share one key.
    return what + QLatin1Char(':') + QString::number(int(mode)) + QLatin1Char(':') + QString::number(int(state)) +
           QLatin1Char(':') + sizeText(size) + QLatin1Char('@') + QString::number(scale);
  }

  QString symbolName_;
};

}  // namespace

QIcon symbolIcon(const QString& symbolName) {
  SymbolCache& cache = SymbolCache::current();
  if (const auto it = cache.icons.constFind(symbolName); it != cache.icons.constEnd()) return *it;
  // No theme lookup yet: the engine does that when first asked for something the caches lack. The
  // icon owns the engine, and the copies returned share it.
  const QIcon icon(new SymbolIconEngine(symbolName));
  cache.icons.insert(symbolName, icon);
  return icon;
}

QPixmap symbolIconPixmap(const QString& symbolName, int size) {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return cachedSymbolPixmap(QStringLiteral("icon@") + QString::number(dpr), symbolName, QColor(), size,
                            [&] { return symbolIcon(symbolName).pixmap(size, size); });
}

// The memory is emptied along with the change of file: a picture is added to the file only when
// the memory lacks it, so one drawn earlier would not reach the new file.
void setSymbolPixmapFile(const QString& path) {
  SymbolCache& cache = SymbolCache::current();
  cache.icons.clear();
  cache.themeIcons.clear();
  cache.pixmaps.clear();
  cache.answers.clear();
  SymbolPixmapFile::instance().setPath(path);
}

// Needed where the event loop ends before the delayed save fires, as that timer then does not run.
void saveSymbolPixmapFile() { SymbolPixmapFile::instance().save(); }

QPixmap symbolShape(const QString& symbolName, const QSize& size) {
  // The theme's pictures above 22 pixels are full-colour artwork: its
  // 22-pixel symbol is scaled up instead. The own drawings scale themselves.
  const int themeLimit = 22;
  const bool own = symbolIconName(symbolName).startsWith(kOwnPrefix);
  // A theme symbol wanted at 32 × 32 is asked for at 22 × 22 and enlarged below; an own drawing is
  // asked for at 32 × 32 directly.
  QPixmap pixmap = symbolIcon(symbolName).pixmap(
      own || (size.width() <= themeLimit && size.height() <= themeLimit) ? size : QSize(themeLimit, themeLimit));
  // The proportions are kept, so the result may be smaller than asked on one side: 22 × 11 for a
  // wanted 32 × 32 becomes 32 × 16.
  if (!pixmap.isNull() && pixmap.size() != size)
    pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return pixmap;
}

QPixmap symbolPixmap(const QString& symbolName, const QColor& color, int size) {
  return cachedSymbolPixmap(QStringLiteral("plain"), symbolName, color, size, [&] {
    QPixmap pixmap = symbolShape(symbolName, QSize(size, size));
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    // Replaces the colour of the pixels and keeps their coverage: a half covered edge pixel stays
    // half covered, an empty one stays empty, and the colour's own alpha multiplies in.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
  });
}

}  // namespace korvantis
