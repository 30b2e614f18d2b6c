// What a node asks its agent, byte for byte against golden files; how a long
// hand-off is condensed; how a reviewer's verdict line is read.
#include "base/text.h"
#include "teamflow/team_flow_prompts.h"
#include "teamflow/team_flow_texts.h"

#include <QFile>
#include <QTest>

using namespace korvantis;

namespace {

const QString kTask = QStringLiteral("Build a landing page\nwith a contact form");
const QString kHandOff = QStringLiteral("  \nPlan:\n1. Hero\n```html\n<p>Привет 👋</p>\n```\n\n");

QString golden(const QString& name) {
  QFile file(QFINDTESTDATA(QStringLiteral("golden/") + name + QStringLiteral(".txt")));
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing golden file %s", qPrintable(name));
  return QString::fromUtf8(file.readAll());
}

TeamFlowNode node(TeamFlowNodeRole role, const QString& note = {}) {
  TeamFlowNode n;
  n.id = QUuid::createUuid();
  n.agent = TeamFlowAgent::local(LocalAgent::builtInAgents().first());
  n.role = role;
  n.note = note;
  return n;
}

// `count` units that are one character each, cycling through plain, Cyrillic,
// emoji with a skin tone, a family joined by ZWJ and a line break.
QStringList units(int count, int offset = 0) {
  const QStringList kinds{QStringLiteral("a"), QStringLiteral("ж"), QStringLiteral("👍🏽"),
                          QStringLiteral("👨‍👩‍👧"), QStringLiteral("\n")};
  QStringList list;
  list.reserve(count);
  for (int i = 0; i < count; ++i) list << kinds.at((i + offset) % kinds.size());
  return list;
}

}  // namespace

class TeamFlowPromptsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void rolePromptsMatchGoldenFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("handOff");
    const QList<std::tuple<const char*, TeamFlowNodeRole, QString, QString>> cases{
        {"planning_after_others", TeamFlowNodeRole::planning, {}, kHandOff},
        {"implementation_first", TeamFlowNodeRole::implementation, {}, {}},
        {"implementation_follow_up", TeamFlowNodeRole::implementation, {}, kHandOff},
        {"implementation_crlf", TeamFlowNodeRole::implementation, {}, QStringLiteral("line one\r\nline two\r\n")},
        {"review", TeamFlowNodeRole::review, {}, kHandOff},
        {"review_blank_handoff", TeamFlowNodeRole::review, {}, QStringLiteral(" \n\t\n ")},
        {"fix", TeamFlowNodeRole::fix, {}, kHandOff},
        {"fix_empty", TeamFlowNodeRole::fix, {}, {}},
        {"final", TeamFlowNodeRole::final, {}, kHandOff},
        {"final_empty", TeamFlowNodeRole::final, {}, {}},
        {"note_preface", TeamFlowNodeRole::review, QStringLiteral("  Security lead, OWASP top 10\n"), kHandOff},
        {"note_blank", TeamFlowNodeRole::planning, QStringLiteral("   "), {}},
    };
    for (const char* language : {"en", "ru"})
      for (const auto& [name, role, note, handOff] : cases) {
        const QString file = QString::fromLatin1(language) + QLatin1Char('_') + QString::fromLatin1(name);
        QTest::newRow(qPrintable(file)) << file << int(role) << note << handOff;
      }
  }
  void rolePromptsMatchGoldenFiles() {
    QFETCH(QString, file);
    QFETCH(int, role);
    QFETCH(QString, note);
    QFETCH(QString, handOff);
    const AppLanguage language = file.startsWith(QLatin1String("en")) ? AppLanguage::en : AppLanguage::ru;
    const QString prompt =
        teamFlowPrompt(node(TeamFlowNodeRole(role), note), kTask, handOff, language);
    QCOMPARE(prompt, golden(file));
  }

  void condensing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    const QStringList atLimit = units(30000, 1);
    QTest::newRow("30,000 characters stay") << atLimit.join(QString()) << 30000 << atLimit.join(QString());
    QTest::newRow("carriage returns, trimmed")
        << QStringLiteral("\r\n  one\r\ntwo\rthree \r\n") << 30000 << QStringLiteral("one\n\ntwo\nthree");
    // Too small for head, marker and tail: the last `limit` characters.
    QTest::newRow("tiny limit") << QStringLiteral("abcdef👍🏽gh") << 5 << QStringLiteral("ef👍🏽gh");
    QTest::newRow("limit 523") << units(601).join(QString()) << 523
                               << units(601).mid(78).join(QString());
  }
  void condensing() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(condenseFlowOutput(text, limit), expected);
  }

  // 30,001 characters with emoji and a Windows line end (30,002 once CR
  // becomes LF): the first 500, the marker, the last 1,500; 2,023 in all.
  void longHandOffIsCondensed() {
    QStringList parts = units(29998, 1);  // starts with "ж", never with a blank
    parts.prepend(QStringLiteral("S"));
    parts.append(QStringLiteral("\r\nE"));  // becomes "\n\nE": three characters, ends the text
    const QString text = parts.join(QString());
    QCOMPARE(graphemeCount(text), 30001);
    QStringList normalized = parts;
    normalized.removeLast();
    normalized << QStringLiteral("\n") << QStringLiteral("\n") << QStringLiteral("E");
    QCOMPARE(normalized.size(), 30002);
    // The first 500 and last 1,500 are known unit by unit.
    const QString condensed = condenseFlowOutput(text, kTeamFlowHandOffLimit);
    const QString expected = normalized.mid(0, 500).join(QString()) +
                             QStringLiteral("\n\n[... condensed ...]\n\n") +
                             normalized.mid(normalized.size() - 1500).join(QString());
    QCOMPARE(condensed, expected);
    QCOMPARE(graphemeCount(condensed), 2023);
    // Exactly 30,000 characters after normalising (one dropped) stays whole.
    const QString shorter = normalized.mid(2).join(QString());
    QCOMPARE(graphemeCount(shorter), 30000);
    QCOMPARE(condenseFlowOutput(shorter, kTeamFlowHandOffLimit), shorter);

    // In a prompt: the heading is followed by the condensed text.
    const QString prompt = teamFlowPrompt(node(TeamFlowNodeRole::fix), kTask, text, AppLanguage::en);
    QVERIFY(prompt.endsWith(QStringLiteral("\n\nFeedback and current result:\n") + expected));
  }

  // A closed log line: the first 200 characters of the output, and the
  // attempt that gave it unless it was the first.
  void stepLogLine() {
    const QString output = QString(199, QLatin1Char('x')) + QStringLiteral("👨‍👩‍👧 and more");
    const QString cut = QString(199, QLatin1Char('x')) + QStringLiteral("👨‍👩‍👧");
    QCOMPARE(flowStepLogText(output, 1, AppLanguage::en), cut);
    QCOMPARE(flowStepLogText(output, 3, AppLanguage::en), cut + QStringLiteral(" [attempt 3/3]"));
    QCOMPARE(flowStepLogText(QStringLiteral("ok"), 2, AppLanguage::ru), QStringLiteral("ok [попытка 2/3]"));
    QCOMPARE(flowStepLabel(0, QStringLiteral("Ревью")), QStringLiteral("Flow • [1] Ревью"));
  }

  void needsFixVerdict_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("verdict");  // 1 true, 0 false, -1 none
    QTest::newRow("no") << "Looks fine.\nNEEDS_FIX: no\nRISKS: none" << 0;
    QTest::newRow("yes") << "NEEDS_FIX: yes\nRISKS: XSS" << 1;
    QTest::newRow("echoed format reads yes") << "NEEDS_FIX: yes|no" << 1;
    QTest::newRow("none reads no") << "needs_fix: none" << 0;
    QTest::newRow("10 reads yes") << "NEEDS_FIX 10" << 1;
    QTest::newRow("russian yes") << "  Needs_Fix: ДА  " << 1;
    QTest::newRow("russian no") << "NEEDS_FIX: нет" << 0;
    QTest::newRow("false") << "NEEDS_FIX = FALSE" << 0;
    QTest::newRow("space instead of underscore") << "NEEDS FIX: yes" << -1;
    QTest::newRow("undecided line, then a later one") << "NEEDS_FIX: ?\r\nneeds_fix: no" << 0;
    QTest::newRow("no verdict line") << "All good, ship it." << -1;
  }
  void needsFixVerdict() {
    QFETCH(QString, text);
    QFETCH(int, verdict);
    const std::optional<bool> read = parseNeedsFix(text);
    QCOMPARE(read ? int(*read) : -1, verdict);
  }
};

QTEST_GUILESS_MAIN(TeamFlowPromptsTest)
#include "tst_team_flow_prompts.moc"
