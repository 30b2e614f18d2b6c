// The instructions editor (draft loaded once on show, Save stores as typed,
// blanks or Clear+Save remove, close discards, texts follow the language)
// and the shortcuts sheet (rows 8 and 17 only with the developer interface).
#include "orchestration/view_model_fixture.h"
#include "settings/prompt_and_shortcuts_sheets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace korvantis;

namespace {
// Saving and reading both go through this one key, so closeDiscardsAndLanguage, which expects an
// empty editor, needs a fixture that starts with nothing stored under it.
const QString kKey = QStringLiteral("local:builtin-claude");
}

class TestPromptAndShortcuts : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void saving_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<QString>("stored");
    // Blank lines and leading spaces around real text must survive, so the sheet may not store a
    // trimmed copy. The next row shows that text made only of whitespace counts as no text.
    QTest::newRow("as typed") << "\n\n  Be brief.\n\n" << false << "\n\n  Be brief.\n\n";
    QTest::newRow("blanks remove") << " \n\t\n" << false << "";
    QTest::newRow("clear then save") << "" << true << "";
  }
  void saving() {
    QFETCH(QString, typed);
    QFETCH(bool, clearFirst);
    QFETCH(QString, stored);
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    // Stored before the sheet exists, so that the editor has something to load and the removal
    // rows start from a prompt that is really there.
    vm.setAgentPrompt(QStringLiteral("old"), kKey);
    PromptEditorSheetView sheet(vm, kKey, QString());
    sheet.show();
    QCOMPARE(sheet.editor()->toPlainText(), QStringLiteral("old"));
    vm.setAgentPrompt(QStringLiteral("changed meanwhile"), kKey);
    QCOMPARE(sheet.editor()->toPlainText(), QStringLiteral("old"));  // loaded once
    // The clear row ignores the typed column. The check after the branch shows that neither typing
    // nor Clear closes the sheet.
    if (clearFirst)
      sheet.clearButton()->click();
    else
      sheet.editor()->setPlainText(typed);
    QVERIFY(sheet.isVisible());
    // The spy starts after the edit, so the count of one belongs to the click on Save.
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.saveButton()->click();
    QCOMPARE(finished.count(), 1);
    // This also shows that Save overwrites the value set behind the open sheet. A removed prompt
    // reads back as an empty string.
    QCOMPARE(vm.agentPrompt(kKey), stored);
  }

  void closeDiscardsAndLanguage() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::ru);
    PromptEditorSheetView sheet(vm, kKey, QString());
    sheet.show();
    QCOMPARE(sheet.editor()->toPlainText(), QString());
    QCOMPARE(sheet.titleText(), QStringLiteral("Инструкции агента"));
    QCOMPARE(sheet.saveButton()->text(), QStringLiteral("Сохранить"));
    // Changed while the sheet is open: the title and buttons must follow without the sheet being
    // built again.
    vm.setAppLanguage(AppLanguage::en);
    QCOMPARE(sheet.titleText(), QStringLiteral("Agent instructions"));
    QCOMPARE(sheet.clearButton()->text(), QStringLiteral("Clear"));
    sheet.editor()->setPlainText(QStringLiteral("never stored"));
    sheet.closeButton()->click();
    QVERIFY(!sheet.isVisible());
    QCOMPARE(vm.agentPrompt(kKey), QString());
    // A title passed by the caller replaces the translated default that the empty one gave above.
    PromptEditorSheetView titled(vm, kKey, QStringLiteral("Instructions: Claude"));
    QCOMPARE(titled.titleText(), QStringLiteral("Instructions: Claude"));
  }

  void shortcuts_data() {
    QTest::addColumn<bool>("developer");
    QTest::addColumn<bool>("english");
    QTest::newRow("dev en") << true << true;
    QTest::newRow("user en") << false << true;
    QTest::newRow("dev ru") << true << false;
    QTest::newRow("user ru") << false << false;
  }
  void shortcuts() {
    QFETCH(bool, developer);
    QFETCH(bool, english);
    const AppLanguage lang = english ? AppLanguage::en : AppLanguage::ru;
    ShortcutsSheetView sheet(lang, developer);
    QCOMPARE(sheet.size(), QSize(380, 460));
    QStringList keys;
    for (QLabel* l : sheet.keyLabels()) keys << l->text();
    // Seven rows, then eight more, make 15 for a user. The developer rows land at index 7 and at
    // the end, making 17, so the order matters as much as the content.
    QStringList expected = {"Ctrl Enter", "Ctrl N", "Ctrl K", "Ctrl F", "Ctrl T", "Ctrl E", "Ctrl ."};
    if (developer) expected << "Ctrl /";
    expected << "Ctrl ⇧ V" << "Ctrl ⇧ A" << "Ctrl ⇧ /" << "/help" << "/clear" << "/new" << "/retry" << "/agent <name>";
    if (developer) expected << "/dev  /prod";
    QCOMPARE(keys, expected);
    const QList<QLabel*> actions = sheet.actionLabels();
    // Index 5 lies before the first optional row, so it is the same action, beside Ctrl E, in all
    // four cases. Index 7 is the developer row only when that flag is set.
    QCOMPARE(actions.at(5)->text(), english ? QStringLiteral("Export last response")
                                            : QStringLiteral("Экспорт последнего ответа"));
    if (developer) QCOMPARE(actions.at(7)->text(), QStringLiteral("DEV ↔ PROD"));
    for (QLabel* k : sheet.keyLabels()) QCOMPARE(k->width(), 130);
    QCOMPARE(sheet.windowTitle(), english ? QStringLiteral("Keyboard Shortcuts") : QStringLiteral("Горячие клавиши"));
  }
};

QTEST_MAIN(TestPromptAndShortcuts)
#include "tst_prompt_and_shortcuts.moc"
