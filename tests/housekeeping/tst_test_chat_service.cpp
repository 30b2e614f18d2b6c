/*
 * Checks the canned reply to a task: a header and a quoted task in the chosen language, with outer
 * whitespace trimmed and long tasks cut to 140 characters.
 */
#include "housekeeping/test_chat_service.h"

#include <QTest>

using namespace korvantis;

class TestChatServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void reply_data() {
    QTest::addColumn<QString>("task");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");
    // 139 letters and an emoji of two UTF-16 units make 140 characters but 141 QChars, so a limit
    // counted in QChars would wrongly cut this string.
    const QString exact = QString(139, 'a') + QStringLiteral("🙂");
    QTest::newRow("english") << "  build it \n" << int(AppLanguage::en) << "[Test mode: Codex]\nTask: \"build it\"";
    QTest::newRow("russian") << "собери" << int(AppLanguage::ru) << "[Тестовый режим: Codex]\nЗадача: \"собери\"";
    QTest::newRow("empty") << "" << int(AppLanguage::en) << "[Test mode: Codex]\nTask: \"\"";
    QTest::newRow("140 characters stay") << "\n\n" + exact + "\n" << int(AppLanguage::en)
                                         << "[Test mode: Codex]\nTask: \"" + exact + "\"";
    // The letter and its combining accent form one character, the 141st, and go together; the
    // three dots come on top of the 140 kept.
    QTest::newRow("141 are cut") << exact + "e\u0301" << int(AppLanguage::en)
                                 << "[Test mode: Codex]\nTask: \"" + exact + "...\"";
  }
  void reply() {
    QFETCH(QString, task);
    QFETCH(int, language);
    QFETCH(QString, expected);
    QCOMPARE(TestChatService().reply(task, "Codex", AppLanguage(language)), expected);
  }
};

QTEST_GUILESS_MAIN(TestChatServiceTest)
#include "tst_test_chat_service.moc"
