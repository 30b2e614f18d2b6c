// test-labels: xvfb screen
// Symbols and popovers as the user sees them. Every symbol of the icon table
// draws a picture of its own (neither nothing nor the fallback icon), and the
// symbols whose look is easily lost keep their telling parts where they
// belong; a sheet of all symbols, names beside them, is saved to look at
// (into KORVANTIS_SCREENSHOT_DIR when set, else the working folder). Each
// popover, opened from its button in a window of the smallest size, lies
// inside the window with all of its controls.
#include "agents/agent_store.h"
#include "model/session_archive_store.h"
#include "onboarding/help_guide_view.h"
#include "orchestration/app_view_model.h"
#include "preview/deploy_popover.h"
#include "preview/preview_tab_view.h"
#include "settings/cli_launcher_popover.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "ui/chat/composer_session_controls.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_main_panel.h"
#include "ui/window/content_view_state.h"
#include "ui/window/popover_placement.h"
#include "ui/window/sidebar_agent_sections.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/top_bar_view.h"
#include "ui/window/window_widgets.h"
#include "window_test_tasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace korvantis;

namespace {

// A symbol drawn in white, as the views tint them, size × size pixels.
QImage tinted(const QString& symbol, int size) {
  return symbolPixmap(symbol, Qt::white, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

int inkPixels(const QImage& image) {
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 96;
  return ink;
}

// The share of pixels whose coverage differs clearly between two pictures.
double difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
  return double(differing) / (a.width() * a.height());
}

const QString kUnknown = QStringLiteral("no.such.symbol");

QString screenshotDir() {
  const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
  return dir.isEmpty() ? QDir::currentPath() : dir;
}

// The controls of a popover that are cut: partly outside the popover, or
// below or above the visible part of the scroll area they are in.
QStringList cutControls(QWidget* popover) {
  QStringList cut;
  const auto name = [](QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) return button->text();
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) return label->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
  };
  QList<QWidget*> controls;
  for (QWidget* w : popover->findChildren<QWidget*>())
    if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w)))
      controls << w;
  for (QWidget* w : controls) {
    const QRect inPopover(w->mapTo(popover, QPoint(0, 0)), w->size());
    bool inside = popover->rect().contains(inPopover);
    for (QWidget* p = w->parentWidget(); inside && p && p != popover; p = p->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(p))
        inside = QRect(QPoint(0, 0), scroll->viewport()->size())
                     .contains(QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()));
    if (!inside) cut << name(w);
  }
  return cut;
}

}  // namespace

class SymbolsAndPopoversTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { applyDarkAppearance(*qApp); }

  void everySymbolDrawsItself() {
    const QStringList names = symbolNames();
    QVERIFY(!names.isEmpty());
    QStringList faults;
    for (const int size : {16, 32}) {
      const QImage fallback = tinted(kUnknown, size);
      for (const QString& name : names) {
        const QImage image = tinted(name, size);
        if (inkPixels(image) < size * size / 40)
          faults << QStringLiteral("%1 is empty at %2").arg(name).arg(size);
        else if (difference(image, fallback) < 0.04)
          faults << QStringLiteral("%1 draws as the fallback at %2").arg(name).arg(size);
      }
    }

    // The sheet: the theme's colours at 16 pixels, the tinted shape at 32,
    // and the name.
    const int columns = 4, cellWidth = 330, cellHeight = 40;
    const int rows = int((names.size() + columns - 1) / columns);
    QImage sheet(columns * cellWidth, rows * cellHeight, QImage::Format_ARGB32);
    sheet.fill(theme::deepest());
    QPainter p(&sheet);
    p.setPen(theme::primaryText());
    p.setFont(theme::systemFont(11));
    for (int i = 0; i < names.size(); ++i) {
      const QPoint at((i % columns) * cellWidth, (i / columns) * cellHeight);
      p.drawPixmap(at + QPoint(6, 12), symbolIconPixmap(names[i], 16));
      p.drawPixmap(at + QPoint(28, 4), symbolPixmap(names[i], Qt::white, 32));
      p.drawText(QRect(at + QPoint(68, 0), QSize(cellWidth - 72, cellHeight)), Qt::AlignVCenter, names[i]);
    }
    p.end();
    const QString path = screenshotDir() + QStringLiteral("/symbol-sheet.png");
    QVERIFY(sheet.save(path));
    qInfo("symbol sheet: %s", qPrintable(path));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
  }

  // Points of a symbol drawn on a 16-unit square that must be covered
  // (`ink`) or left open (`holes`): the box of a ticked square, the inside
  // of an empty one, the mark cut out of a filled sign.
  void symbolsKeepTheirTellingParts_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QList<QPointF>>("ink");
    QTest::addColumn<QList<QPointF>>("holes");
    using P = QList<QPointF>;
    QTest::newRow("lightning") << QStringLiteral("bolt.fill") << P{{7.5, 8}, {9.2, 2.2}} << P{{3, 3}, {13, 13}};
    QTest::newRow("warning sign with its mark")
        << QStringLiteral("exclamationmark.triangle.fill") << P{{3.5, 13}, {8, 3.5}, {11, 12}} << P{{8, 7.5}, {8, 12}};
    QTest::newRow("error sign with its cross")
        << QStringLiteral("xmark.octagon.fill") << P{{1.5, 8}, {8, 1.5}, {14.5, 8}} << P{{8, 8}, {6.2, 6.2}};
    QTest::newRow("ticked box") << QStringLiteral("checkmark.square.fill") << P{{2.5, 2.5}, {13.5, 13.5}}
                                << P{{7.1, 10.5}};
    QTest::newRow("ticked circle") << QStringLiteral("checkmark.circle.fill") << P{{1.5, 8}, {8, 14.5}}
                                   << P{{7.1, 10.5}};
    QTest::newRow("empty box") << QStringLiteral("square") << P{{1.65, 8}, {8, 14.35}} << P{{8, 8}, {5, 5}};
    QTest::newRow("dotted circle") << QStringLiteral("circle.dotted") << P{{8, 1.8}, {14.2, 8}}
                                   << P{{8, 8}, {10.37, 2.27}, {5.63, 13.73}};
    QTest::newRow("arrow to the right") << QStringLiteral("arrow.right") << P{{3.5, 8}, {12.5, 8}}
                                        << P{{3.5, 3.5}, {3.5, 12.5}};
    QTest::newRow("arrow up") << QStringLiteral("arrow.up") << P{{8, 12.5}, {8, 3.5}} << P{{3.5, 12.5}, {12.5, 12.5}};
    QTest::newRow("flame") << QStringLiteral("flame.fill") << P{{8, 8}, {11, 9}, {4.2, 12}}
                           << P{{8, 13}, {13, 4.5}, {2, 2}};
    QTest::newRow("crown") << QStringLiteral("crown.fill") << P{{3.5, 14}, {12.5, 14}, {8, 4.5}}
                           << P{{5, 4}, {11, 4}};
  }

  void symbolsKeepTheirTellingParts() {
    QFETCH(QString, symbol);
    QFETCH(QList<QPointF>, ink);
    QFETCH(QList<QPointF>, holes);
    const int scale = 2;
    const QImage image = tinted(symbol, 16 * scale);
    const auto alphaAt = [&](const QPointF& p) { return qAlpha(image.pixel((p * scale).toPoint())); };
    for (const QPointF& p : ink)
      QVERIFY2(alphaAt(p) > 160, qPrintable(QStringLiteral("nothing at %1,%2").arg(p.x()).arg(p.y())));
    for (const QPointF& p : holes)
      QVERIFY2(alphaAt(p) < 60, qPrintable(QStringLiteral("covered at %1,%2").arg(p.x()).arg(p.y())));
  }

  // Where a popover goes beside its control, in a window at 100,100 of
  // 1080 × 720 on a screen of 1600 × 1000: 6 points from the window's edges
  // across the control's edge, up to them along it.
  void popoverPlaces_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<int>("side");
    QTest::addColumn<QRect>("expected");
    const int below = int(PopoverSide::below), trailing = int(PopoverSide::trailing);
    QTest::newRow("below, centred") << QSize(320, 200) << QRect(500, 150, 40, 20) << below
                                    << QRect(360, 174, 320, 200);
    QTest::newRow("shifted left off the right edge")
        << QSize(320, 200) << QRect(1120, 150, 40, 20) << below << QRect(860, 174, 320, 200);
    QTest::newRow("above where below has no room")
        << QSize(280, 300) << QRect(800, 700, 24, 24) << below << QRect(672, 396, 280, 300);
    QTest::newRow("over the control where neither side has room")
        << QSize(280, 600) << QRect(800, 400, 24, 24) << below << QRect(672, 214, 280, 600);
    QTest::newRow("taller than the window: the screen's height")
        << QSize(310, 800) << QRect(330, 200, 20, 20) << trailing << QRect(354, 0, 310, 800);
    QTest::newRow("after the control, shifted down") << QSize(310, 460) << QRect(330, 90, 20, 20) << trailing
                                                     << QRect(354, 100, 310, 460);
    QTest::newRow("before the control where after has no room")
        << QSize(310, 460) << QRect(1000, 300, 20, 20) << trailing << QRect(686, 100, 310, 460);
  }

  void popoverPlaces() {
    QFETCH(QSize, size);
    QFETCH(QRect, anchor);
    QFETCH(int, side);
    QFETCH(QRect, expected);
    QCOMPARE(popoverGeometry(size, anchor, QRect(100, 100, 1080, 720), QRect(0, 0, 1600, 1000), PopoverSide(side), 4),
             expected);
  }

  // The help guide opened from its button, in a window of the smallest and
  // of the default size, over an output tab whose scroll bar runs along the
  // window's right edge: the guide's own bar is the one vertical scroll bar
  // in the guide or beside it, and no strip of the tab's shows next to it.
  void helpGuideShowsOneScrollBar_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("english");
    const QSize smallest(SkeletonWindow::kMinimumWidth, SkeletonWindow::kMinimumHeight);
    const QSize standard(SkeletonWindow::kDefaultWidth, SkeletonWindow::kDefaultHeight);
    QTest::newRow("smallest, ru") << smallest << false;
    QTest::newRow("smallest, en") << smallest << true;
    QTest::newRow("default, ru") << standard << false;
    QTest::newRow("default, en") << standard << true;
  }
  void helpGuideShowsOneScrollBar() {
    QFETCH(QSize, size);
    QFETCH(bool, english);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    QList<TaskItem> queue;
    for (int i = 0; i < 12; ++i) {
      TaskItem t = test::windowTask(TaskState::done, QStringLiteral("Задача %1 — long task").arg(i));
      t.finishedAt = t.createdAt.addSecs(30);
      t.outputPreview = QStringLiteral("Готово: строка вывода номер %1, and a line of output\n").arg(i).repeated(6);
      queue.prepend(t);
    }
    vm.setTaskQueue(queue);
    SkeletonWindow window;
    auto* view = new ContentView(&vm);
    window.setMainArea(view);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), size);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    auto* panel = window.findChild<ContentViewMainPanel*>();
    QVERIFY(panel);
    panel->topBar()->helpButton()->click();
    QPointer<HelpGuidePopup> popup = panel->helpPopup();
    QVERIFY(popup);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    const QRect guide = popup->frameGeometry();
    const auto globalRect = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // The band of the guide and a bar's width on either side of it.
    const QRect band = guide.adjusted(-16, 0, 16, 0);
    QStringList shown;
    bool tabBarUnder = false;
    // The guide is a window of its own, a child of its button.
    QSet<QScrollBar*> bars;
    for (QScrollBar* bar : window.findChildren<QScrollBar*>() + popup->findChildren<QScrollBar*>()) bars.insert(bar);
    for (QScrollBar* bar : std::as_const(bars)) {
      if (bar->orientation() != Qt::Vertical || !bar->isVisible()) continue;
      const QRect at = globalRect(bar);
      const bool own = popup->isAncestorOf(bar);
      if (!own && at.intersects(guide)) tabBarUnder = true;
      // What of it is seen: the guide covers what lies beneath it.
      const QRegion seen = own ? QRegion(at) : QRegion(at).subtracted(QRegion(guide));
      if (seen.intersects(band))
        shown << QStringLiteral("%1 %2,%3 %4x%5").arg(own ? QStringLiteral("guide") : QStringLiteral("window"))
                     .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    }
    QVERIFY2(tabBarUnder, "no scroll bar of the window lies under the guide");
    QVERIFY2(shown.size() == 1 && shown.first().startsWith(QLatin1String("guide")),
             qPrintable(QStringLiteral("guide %1,%2 %3x%4; bars: ").arg(guide.x()).arg(guide.y())
                            .arg(guide.width()).arg(guide.height()) + shown.join(QStringLiteral(" | "))));
  }

  // Each popover opened from its control in a window of the smallest size:
  // it lies inside the window, and none of its controls is cut (the help
  // guide is a panel of a fixed size whose text scrolls).
  void popoversOpenInsideTheWindow_data() {
    QTest::addColumn<QString>("popover");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("showsAll");
    const QStringList npm = {QStringLiteral("npm")};
    const struct {
      const char* name;
      QStringList installed;
      const char* entry;
      bool showsAll;
    } rows[] = {
        {"deploy with its result", {}, "", true},
        {"CLI launcher, an entry to install", npm, "codex", true},
        {"CLI launcher, an entry with what it needs first", {}, "codex", true},
        {"CLI launcher, an installed entry", {QStringLiteral("amp")}, "amp", true},
        {"session archive", {}, "", true},
        {"help guide", {}, "", false},
    };
    for (const char* language : {"ru", "en"})
      for (const auto& row : rows)
        QTest::newRow(qPrintable(QString::fromLatin1(language) + QLatin1Char(' ') + QLatin1String(row.name)))
            << QString::fromLatin1(row.name) << row.installed << QString::fromLatin1(row.entry) << row.showsAll;
  }

  void popoversOpenInsideTheWindow() {
    QFETCH(QString, popover);
    QFETCH(QStringList, installed);
    QFETCH(QString, entry);
    QFETCH(bool, showsAll);
    const bool english = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("en"));
    test::TempHome home;
    test::FakeTools tools;
    tools.add(QStringLiteral("vercel"), "echo 'Deployed to https://landing-page-preview.vercel.app (production)'\n");
    tools.add(QStringLiteral("netlify"), "exit 1\n");
    QTemporaryDir project;
    {  // Archived sessions, found at the start.
      SessionArchiveStore archive;
      for (int i = 0; i < 6; ++i) {
        ArchivedSession session;
        session.id = QUuid::createUuid();
        session.title = QStringLiteral("Сессия %1: лендинг с тёмной темой").arg(i + 1);
        session.createdAt = QDateTime::currentDateTimeUtc().addDays(-i);
        session.messageCount = 4 + i;
        QVERIFY(archive.save(session).result().ok());
      }
    }
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    QTRY_COMPARE(vm.archivedSessions().size(), 6);
    DetectedProject detected;
    detected.name = QStringLiteral("landing");
    detected.path = project.path();
    vm.setSelectedProject(detected);

    SkeletonWindow window;
    auto* view = new ContentView(&vm);
    view->resolveExecutable = [installed](const QString& name) -> std::optional<QString> {
      if (installed.contains(name)) return QStringLiteral("/usr/local/bin/") + name;
      return std::nullopt;
    };
    window.setMainArea(view);
    window.resize(SkeletonWindow::kMinimumWidth, SkeletonWindow::kMinimumHeight);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(SkeletonWindow::kMinimumWidth, SkeletonWindow::kMinimumHeight));

    QWidget* shown = nullptr;
    if (popover.startsWith(QLatin1String("deploy"))) {
      view->state()->setMainTab(ContentViewMainTab::preview);
      QTRY_VERIFY(window.findChild<PreviewTabView*>() && window.findChild<PreviewTabView*>()->isVisible());
      auto* tab = window.findChild<PreviewTabView*>();
      QTRY_VERIFY(tab->deployButton()->isEnabled());
      tab->deployButton()->click();
      auto* deploy = window.findChild<DeployPopover*>();
      QVERIFY(deploy);
      QTRY_VERIFY_WITH_TIMEOUT(!deploy->isDetecting(), 20000);
      QVERIFY(deploy->targetRow(DeployTarget::vercel));
      deploy->targetRow(DeployTarget::vercel)->click();
      QTRY_VERIFY_WITH_TIMEOUT(!deploy->isDeploying(), 20000);
      QCOMPARE(deploy->markOf(DeployTarget::vercel), QStringLiteral("checkmark.circle.fill"));
      QVERIFY(deploy->logView()->isVisible());
      QVERIFY(deploy->linkButton()->isVisible());
      shown = deploy;
    } else if (popover.startsWith(QLatin1String("CLI launcher"))) {
      view->localSection()->launcherButton()->click();
      auto* launcher = qobject_cast<CLILauncherPopover*>(view->openSheet());
      QVERIFY(launcher);
      QTRY_VERIFY(launcher->isVisible());
      auto* cell = launcher->findChild<QAbstractButton*>(QStringLiteral("cell-") + entry);
      QVERIFY(cell);
      cell->click();
      QCOMPARE(launcher->prerequisite().has_value(), !installed.contains(QStringLiteral("npm")) && entry != "amp");
      shown = launcher;
    } else if (popover == QLatin1String("session archive")) {
      auto* controls = window.findChild<ComposerSessionControls*>();
      QVERIFY(controls);
      controls->openSessionList();
      QVERIFY(controls->isSessionListOpen());
      QCOMPARE(controls->sessionRowTitles().size(), 6);
      shown = window.findChild<QFrame*>(QStringLiteral("sessionPopover"));
    } else {
      auto* panel = window.findChild<ContentViewMainPanel*>();
      QVERIFY(panel);
      panel->topBar()->helpButton()->click();
      shown = panel->helpPopup();
    }
    QVERIFY(shown);
    QTRY_VERIFY(shown->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    const auto describe = [](const QRect& r) {
      return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QTRY_VERIFY2(area.contains(shown->frameGeometry()),
                 qPrintable(describe(shown->frameGeometry()) + QStringLiteral(" outside ") + describe(area)));
    const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      const QPixmap screen = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
      QVERIFY(screen.save(dir + QStringLiteral("/popover ") + QString::fromLatin1(QTest::currentDataTag()) +
                          QStringLiteral(".png")));
    }
    if (!showsAll) return;
    const QStringList cut = cutControls(shown);
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut: ") + cut.join(QStringLiteral(" | "))));
  }
};

QTEST_MAIN(SymbolsAndPopoversTest)
#include "tst_symbols_and_popovers.moc"
