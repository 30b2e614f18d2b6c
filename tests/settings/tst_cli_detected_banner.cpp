// The detected-program banner: its texts in both languages and its actions.
#include "settings/cli_detected_banner.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace korvantis;

// Exercises the banner widget on its own, built from a binary name, two callbacks and a language.
// The expected texts show that the language picks the title and the button caption, while the
// question also depends on the binary. The clicks check that each button reaches its own callback,
// and the setters are checked for updating a banner that already exists. Tests of texts pass empty
// callbacks, since nothing is clicked there.
class TestCliDetectedBanner : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void texts_data() {
    QTest::addColumn<QString>("binary");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("add");
    QTest::newRow("template en") << "claude" << true << "Detected CLI"
                                 << "Add as agent from template?" << "Add";
    QTest::newRow("template ru") << "codex" << false << "Обнаружен CLI"
                                 << "Добавить как агента из шаблона?" << "Добавить";
    // A name can be in the launcher's catalogue and still get the custom question: aider does,
    // while claude, codex and gemini are offered as templates.
    QTest::newRow("custom en") << "aider" << true << "Detected CLI" << "Add as custom agent?"
                               << "Add";
    QTest::newRow("custom ru") << "aider" << false << "Обнаружен CLI"
                               << "Добавить как пользовательского агента?" << "Добавить";
  }
  void texts() {
    QFETCH(QString, binary);
    QFETCH(bool, english);
    QFETCH(QString, title);
    QFETCH(QString, question);
    QFETCH(QString, add);
    CLIDetectedBanner banner(binary, {}, {}, english ? AppLanguage::en : AppLanguage::ru);
    QCOMPARE(banner.titleText(), title);
    QCOMPARE(banner.questionText(), question);
    QCOMPARE(banner.addButton()->text(), add);
  }

  void buttonsCallTheirActions() {
    // Counters instead of flags, so that a callback run twice by one click would fail the
    // comparison too.
    int added = 0, dismissed = 0;
    CLIDetectedBanner banner(QStringLiteral("aider"), [&] { ++added; }, [&] { ++dismissed; },
                             AppLanguage::en);
    banner.show();
    QTest::mouseClick(banner.addButton(), Qt::LeftButton);
    QCOMPARE(added, 1);
    QCOMPARE(dismissed, 0);
    QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
    QCOMPARE(dismissed, 1);
  }

  void followsBinaryAndLanguage() {
    CLIDetectedBanner banner(QStringLiteral("aider"), {}, {}, AppLanguage::en);
    banner.setBinary(QStringLiteral("gemini"));
    QCOMPARE(banner.questionText(), QStringLiteral("Add as agent from template?"));
    banner.setLanguage(AppLanguage::ru);
    QCOMPARE(banner.titleText(), QStringLiteral("Обнаружен CLI"));
  }

  void programNameIsNeverMarkup() {
    CLIDetectedBanner banner(QStringLiteral("<b>x</b>"), {}, {}, AppLanguage::en);
    const QList<QLabel*> labels = banner.findChildren<QLabel*>();
    // A label left to detect its format would show this name as a bold x. Empty labels are exempt
    // because they have nothing to render.
    for (QLabel* label : labels) QVERIFY(label->textFormat() == Qt::PlainText || label->text().isEmpty());
  }
};

QTEST_MAIN(TestCliDetectedBanner)
#include "tst_cli_detected_banner.moc"
