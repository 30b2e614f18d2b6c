// test-labels: xvfb
// The git tab in the main window on a real X server, in both languages: a
// repository with many changes and long, Cyrillic paths, an empty one, and
// the diff sheet. No label is cut short and every symbol is drawn. With
// KORVANTIS_SCREENSHOT_DIR set, the screens are saved there as PNG.
#include "git/git_diff_sheet.h"
#include "git/git_file_list_view.h"
#include "git/git_tab_view.h"
#include "git_repo.h"
#include "orchestration/app_view_model.h"
#include "support/test_main.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvantis;

namespace {

// The first commit comes before the branches, since git cannot branch from a repository without
// commits. The edits after it leave staged, unstaged, deleted and untracked files side by side.
void fillRepository(const test::GitRepo& repo) {
  // screens() finds this file again by the word "очень" in its path, so a new name must keep that
  // word and no other changed file may contain it.
  const QByteArray longPath =
      "src/components/navigation/очень-длинное-название-папки/и-ещё-одна-папка/ЗаголовокСТёмнойТемойИАнимацией.tsx";
  repo.write(longPath, "export const A = 1;\n");
  for (int i = 0; i < 12; ++i) repo.write("src/module" + QByteArray::number(i) + ".ts", "let x = 1;\n");
  repo.write("README.md", "# Проект\n\nОписание.\n");
  repo.write("docs/руководство пользователя.md", "Шаг 1\n");
  repo.commitAll("Первый коммит: каркас проекта");
  repo.git({"branch", "feature/тёмная-тема"});
  repo.git({"branch", "fix-error"});
  repo.write(longPath, "export const A = 2;\nexport const B = 3;\n");
  // The six even modules, 0 to 10, change; the odd ones stay as committed and so are not among the
  // changes.
  for (int i = 0; i < 12; i += 2) repo.write("src/module" + QByteArray::number(i) + ".ts", "let x = 2;\n");
  repo.write("docs/руководство пользователя.md", "Шаг 1\nШаг 2\n");
  // Adding comes after the rewriting, so the index takes the new text. README.md is removed
  // afterwards and its deletion stays unstaged.
  repo.git({"add", "docs/руководство пользователя.md", "src/module0.ts"});
  repo.remove("README.md");
  repo.write("новый файл с пробелами.txt", "привет\n");
  repo.write("notes/a very long english file name that keeps going and going until it is cut.md", "x\n");
}

}  // namespace

class GitScreensTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { applyDarkAppearance(*qApp); }

  void screens_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("changes");
    // The row names also become the file names of the saved pictures, so they must be distinct and
    // fit for a file name.
    QTest::newRow("ru-changes") << false << true;
    QTest::newRow("en-changes") << true << true;
    QTest::newRow("ru-empty") << false << false;
    QTest::newRow("en-empty") << true << false;
  }
  void screens() {
    QFETCH(bool, english);
    QFETCH(bool, changes);
    test::GitRepo repo;
    if (changes) fillRepository(repo);
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    // Several rounds are run because handling one event can post another.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    DetectedProject project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("repo");
    project.path = repo.path();
    project.kind = QStringLiteral("Git");
    vm.setDetectedProjects({project});
    vm.setSelectedProject(project);

    // Declared after vm and so destroyed before it, as the view shown in it was given a pointer to
    // vm.
    SkeletonWindow window;
    auto* view = new ContentView(&vm);
    window.setMainArea(view);
    view->state()->setMainTab(ContentViewMainTab::git);
    window.resize(1100, 860);
    window.show();
    // The label check below relies on isVisible() and on laid-out widths, which mean little before
    // the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GitTabView* tab = window.findChild<GitTabView*>();
    QVERIFY(tab);
    // The model loads while the event loop runs; the macro keeps processing events and gives up
    // after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!tab->model().isLoading(), 20000);
    QCOMPARE(tab->model().branch().isEmpty(), !changes);  // a repository without commits has none
    // The log is opened before the labels are measured, so its labels are checked too.
    if (changes) tab->model().setShowLog(true);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCOMPARE(tab->fileList()->isVisible(), changes);

    QStringList clipped;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      // Hidden labels have no width to judge, wrapped ones may be narrower than their hint, and an
      // ElidedLabel is left out as one that may shorten its text. Labels showing a picture are
      // skipped next.
      if (!label->isVisible() || label->wordWrap() || qobject_cast<ElidedLabel*>(label)) continue;
      if (!label->pixmap().isNull()) continue;
      // A label narrower than its size hint cuts its text. The misses are gathered first, so one
      // failure reports each as "text (width < needed)".
      if (label->width() < label->sizeHint().width())
        clipped << QStringLiteral("%1 (%2 < %3)").arg(label->text()).arg(label->width()).arg(label->sizeHint().width());
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    // The names are checked against the icon theme, not against the widgets on screen, so a symbol
    // that this row does not show is covered as well. The failing name is the message.
    for (const char* symbol : {"checkmark.square.fill", "square", "checkmark.circle.fill", "circle.dotted",
                               "arrow.triangle.branch", "arrow.clockwise", "arrow.up.circle", "arrow.down.circle",
                               "arrow.triangle.pull", "chevron.down", "chevron.right", "doc.on.doc", "checkmark",
                               "doc.text.magnifyingglass"})
      QVERIFY2(QIcon::hasThemeIcon(symbolIconName(QString::fromLatin1(symbol))), symbol);

    const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Saving does not create folders, so the directory must exist already or the check fails. Row
    // "ru-changes" gives ru-changes.png, and later the same name with -bottom and -diff.
    if (!dir.isEmpty()) QVERIFY(window.grab().save(dir + QLatin1Char('/') + tag + QStringLiteral(".png")));
    // An empty repository has no changed file, so there is no diff to open.
    if (!changes) return;
    // The commit box, the actions and the open log below the list.
    tab->scrollArea()->verticalScrollBar()->setValue(tab->scrollArea()->verticalScrollBar()->maximum());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (!dir.isEmpty()) QVERIFY(window.grab().save(dir + QLatin1Char('/') + tag + QStringLiteral("-bottom.png")));

    // The diff sheet of the file with the long Cyrillic path.
    GitFileEntry entry;
    for (const GitFileEntry& file : tab->model().files())
      if (file.path.contains(QStringLiteral("очень"))) entry = file;
    // If no path matched, entry is still the default one; stopping here keeps it from being passed
    // to showDiff().
    QVERIFY(!entry.path.isEmpty());
    test::await(tab->model().showDiff(entry));
    // The sheet may appear after showDiff() has finished, so its presence is tried repeatedly and
    // not checked once.
    QTRY_VERIFY(tab->diffSheet() && tab->diffSheet()->isVisible());
    GitDiffSheet* sheet = tab->diffSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QVERIFY(sheet->width() >= 680 && sheet->height() >= 480);
    // Copying comes before the grab, so the saved picture shows the sheet as it is after a copy.
    sheet->copyDiff();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (!dir.isEmpty()) QVERIFY(sheet->grab().save(dir + QLatin1Char('/') + tag + QStringLiteral("-diff.png")));
  }
};

// Widgets need a QApplication, which this macro creates in a program that uses Qt Widgets;
// initTestCase() reaches it through qApp.
QTEST_MAIN(GitScreensTest)
#include "tst_git_screens.moc"
