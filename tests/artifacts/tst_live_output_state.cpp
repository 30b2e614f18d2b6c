#include "artifacts/live_output_state.h"

#include <QTest>

using namespace korvantis;

class LiveOutputStateTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void stripPatchMarkup_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("block between prose")
        << "Intro\n<!--FIND-->\na\n<!--REPLACE-->\nb\n<!--END-->\nClosing\n" << "Intro\n\nClosing";
    QTest::newRow("unfinished section") << "Before <!--FIND--> a <!--REPLACE--> b" << "Before";
    QTest::newRow("stray markers") << " x<!--REPLACE-->y<!--END-->z " << "xyz";
    QTest::newRow("two sections") << "<!--FIND-->a<!--END-->m<!--FIND-->b<!--END-->" << "m";
  }
  void stripPatchMarkup() {
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(korvantis::stripPatchMarkup(text), stripped);
  }

  void isProseLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("prose");
    QTest::newRow("russian sentence") << "Запустите приложение кнопкой" << true;
    QTest::newRow("code character decides") << "let x = 1" << false;
    QTest::newRow("numbered item") << "1. Install the tools" << true;
    QTest::newRow("number without blank") << "1.5 seconds" << false;
    QTest::newRow("note marker") << "Note: this needs Xcode" << true;
    QTest::newRow("apostrophe") << "Don't forget" << false;
    QTest::newRow("no rule applies") << "make build" << false;
    QTest::newRow("blanks only") << " \t " << false;
    QTest::newRow("keyword") << "print hello" << false;
    QTest::newRow("shebang") << "# !/bin/sh" << false;
    QTest::newRow("emphasis") << "this is **it**" << true;
    QTest::newRow("bullet") << "• point" << true;
    QTest::newRow("cyrillic after keyword check") << "if ты" << false;
    QTest::newRow("dot first") << ". x" << true;
  }
  void isProseLine() {
    QFETCH(QString, line);
    QFETCH(bool, prose);
    QCOMPARE(korvantis::isProseLine(line), prose);
  }

  void splitTrailingProse_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("code");
    QTest::addColumn<QStringList>("prose");
    QTest::newRow("bullet and blank at the end")
        << QStringList{"x = 1", "", "", "- Run it with the button", ""} << QStringList{"x = 1"}
        << QStringList{"- Run it with the button", ""};
    QTest::newRow("all prose") << QStringList{"Пример", "", "Usage here"} << QStringList{}
                               << QStringList{"Пример", "", "Usage here"};
    QTest::newRow("patch body stays whole")
        << QStringList{"<!--FIND-->", "- Run it"} << QStringList{"<!--FIND-->", "- Run it"} << QStringList{};
    QTest::newRow("no prose") << QStringList{"a()", "b()"} << QStringList{"a()", "b()"} << QStringList{};
    QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{};
  }
  void splitTrailingProse() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, code);
    QFETCH(QStringList, prose);
    const CodeAndProse split = korvantis::splitTrailingProse(lines);
    QCOMPARE(split.code, code);
    QCOMPARE(split.prose, prose);
  }
};

QTEST_GUILESS_MAIN(LiveOutputStateTest)
#include "tst_live_output_state.moc"
