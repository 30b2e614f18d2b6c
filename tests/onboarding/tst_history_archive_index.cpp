// The history's search over archives in their files, through the index read
// once from each file: it finds what a search over the decoded messages
// finds (titles, messages of any role, long texts across the stretches the
// index cuts them into, case, composition, escapes, other scripts), reads from the file only
// stretches that may hold the query, and reads a file changed since afresh.
#include "base/ids.h"
#include "onboarding/archived_sessions.h"
#include "model/session_archive_store.h"
#include "onboarding/history_archive_index.h"
#include "onboarding/history_query.h"
#include "onboarding/history_session_search.h"
#include "support/temp_home.h"

#include <QFile>
#include <QTest>

using namespace korvantis;
using test::archivedMessage;
using test::archivedSession;

namespace {

// Plain ASCII filler, so that a position in the text is a position in the
// file: the stretches are cut right after every kStretchBytes of it.
QString filler(qsizetype length) {
  const QString word = QStringLiteral("lorem ipsum dolor sit amet ");
  QString text;
  while (text.size() < length) text += word;
  text.truncate(length);
  return text;
}

// A long reply: filler with words put where the stretches meet and far in.
QString longReply() {
  const qsizetype cut = HistoryArchiveIndex::kStretchBytes;
  QString text = filler(4 * cut + 5000);
  const auto put = [&](qsizetype at, const QString& word) { text.replace(at, word.size(), word); };
  put(cut - 3, QStringLiteral("ACROSS"));            // over the first cut
  put(2 * cut - 1, QStringLiteral("Z"));             // the last unit before the second
  put(2 * cut, QStringLiteral("Q"));                 // and the first after it
  put(3 * cut + 100, QStringLiteral("ЛОГИН"));       // Cyrillic, two bytes each
  put(4 * cut + 10, QStringLiteral("Café e\u0301")); // composed and not
  text += QStringLiteral("x\n\"quoted\"\ttab İstanbul 😀 end\u0001");
  return text;
}

struct Fixture {
  test::TempHome home;
  // The same sessions, in memory and listed from their files.
  QList<ArchivedSession> inMemory;
  QList<ArchivedSession> inFiles;

  void add(const ArchivedSession& s) {
    const QString path = home.writeFile(QStringLiteral("archive/") + uuidText(s.id) + QStringLiteral(".json"),
                                        SessionArchiveStore::encode(s));
    inMemory.append(s);
    std::optional<ArchivedSession> listed = ArchivedSession::readFile(path);
    QVERIFY(listed);
    QVERIFY(listed->snapshot.filePlace());
    inFiles.append(*listed);
  }
};

std::optional<HistoryHits> scan(const ArchivedSession& session, const QString& typed) {
  const std::atomic<bool> stop{false};
  return HistorySessionSearch::scan(session, historyQuery(typed), stop);
}

}  // namespace

class HistoryArchiveIndexTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() { HistoryArchiveIndex::clearCache(); }

  // Each query finds in the files what it finds in the decoded sessions:
  // whether a session matches, its first three hit lines and the count of
  // the rest.
  void findsWhatTheMessagesHold_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("matching");  // sessions, as found in memory
    QTest::newRow("word over a cut") << "across" << 1;
    QTest::newRow("two units over a cut") << "zq" << 1;
    QTest::newRow("Cyrillic, other case") << "логин" << 2;
    QTest::newRow("composed and not") << "café" << 1;
    QTest::newRow("combining mark alone") << "e\u0301" << 1;
    QTest::newRow("dotted capital I") << "i\u0307stanbul" << 1;
    QTest::newRow("escaped quote and tab") << "\"quoted\"\ttab" << 1;
    QTest::newRow("line break inside") << "x\n\"quoted" << 1;
    QTest::newRow("emoji") << "😀 end" << 1;
    QTest::newRow("control character") << "end\u0001" << 1;
    QTest::newRow("accents in a long text") << "Crème brûlée" << 1;
    QTest::newRow("cases of other scripts in a long text") << "ΣΑΣ ǆ ß É" << 1;
    QTest::newRow("escaped control in a long text") << "\u0007bell" << 1;
    QTest::newRow("one letter") << "q" << 2;
    QTest::newRow("title only") << "pricing" << 1;
    QTest::newRow("system message") << "note" << 1;
    QTest::newRow("more than three messages") << "lorem" << 1;
    QTest::newRow("nowhere") << "zzzz" << 0;
    QTest::newRow("nowhere, two letters") << "qz" << 0;
    QTest::newRow("over a cut, longer than a stretch")
        << longReply().mid(100, HistoryArchiveIndex::kStretchBytes + 200) << 1;
  }
  void findsWhatTheMessagesHold() {
    QFETCH(QString, typed);
    QFETCH(int, matching);
    Fixture f;
    f.add(archivedSession(QStringLiteral("Login"),
                  {archivedMessage(QStringLiteral("Сверстай логин"), MessageRole::user),
                   archivedMessage(longReply(), MessageRole::assistant),
                   archivedMessage(QStringLiteral("note: lorem"), MessageRole::system),
                   archivedMessage(filler(20000), MessageRole::user), archivedMessage(QStringLiteral("lorem"), MessageRole::assistant),
                   archivedMessage(filler(6000) + QStringLiteral("Crème BRÛLÉE ΣΑΣ Ǆ ẞ e\u0301 \u0007bell"),
                                   MessageRole::assistant)}));
    f.add(archivedSession(QStringLiteral("Pricing"), {archivedMessage(QStringLiteral("Q and a ЛОГИН"), MessageRole::user)}));
    f.add(archivedSession(QStringLiteral("Empty"), {}));
    int found = 0;
    for (int i = 0; i < f.inMemory.size(); ++i) {
      const std::optional<HistoryHits> expected = scan(f.inMemory.at(i), typed);
      const std::optional<HistoryHits> actual = scan(f.inFiles.at(i), typed);
      QCOMPARE(actual.has_value(), expected.has_value());
      if (expected) {
        ++found;
        QCOMPARE(actual->lines, expected->lines);
        QCOMPARE(actual->more, expected->more);
      }
    }
    QCOMPARE(found, matching);
  }

  // A hit shows the line of the message that matched, in a short message
  // and deep in a long one, read from the file as from memory.
  void aHitShowsTheLineThatMatched_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("short message") << "LOGIN" << QStringList{"The login form checks the name."};
    QTest::newRow("deep in a long one") << "needle" << QStringList{"- the Needle is on this line"};
    QTest::newRow("both") << "the" << QStringList{"The login form checks the name.", "lorem ipsum, line 0 of the reply"};
  }
  void aHitShowsTheLineThatMatched() {
    QFETCH(QString, typed);
    QFETCH(QStringList, lines);
    QString reply;
    for (int i = 0; reply.size() < 3 * HistoryArchiveIndex::kStretchBytes; ++i) {
      reply += QStringLiteral("lorem ipsum, line %1 of the reply\n").arg(i);
      if (i == 5000) reply += QStringLiteral("    - the Needle is on this line\n");
    }
    Fixture f;
    f.add(archivedSession(QStringLiteral("Login"),
                          {archivedMessage(QStringLiteral("Plan:\nThe login form checks the name.\nDone."), MessageRole::user),
                           archivedMessage(reply, MessageRole::assistant)}));
    for (const ArchivedSession& session : {f.inMemory.first(), f.inFiles.first()}) {
      const std::optional<HistoryHits> hits = scan(session, typed);
      QVERIFY(hits);
      QStringList shown;
      for (const HistoryHitLine& line : hits->lines) shown << line.text;
      QCOMPARE(shown, lines);
    }
  }

  // A query reads from the file only the stretches whose filter lets it
  // through: a word found near the end of a long reply costs a few, and a
  // word that is nowhere none.
  void readsOnlyStretchesThatMayHoldTheQuery() {
    Fixture f;
    QString reply = filler(40 * HistoryArchiveIndex::kStretchBytes);
    reply += QStringLiteral(" needle");
    f.add(archivedSession(QStringLiteral("Long"), {archivedMessage(reply, MessageRole::assistant)}));
    QVERIFY(scan(f.inFiles.first(), QStringLiteral("needle")));
    qsizetype before = HistoryArchiveIndex::stretchesRead();
    QVERIFY(scan(f.inFiles.first(), QStringLiteral("needle")));
    QVERIFY2(HistoryArchiveIndex::stretchesRead() - before <= 3,
             qPrintable(QString::number(HistoryArchiveIndex::stretchesRead() - before)));
    before = HistoryArchiveIndex::stretchesRead();
    QVERIFY(!scan(f.inFiles.first(), QStringLiteral("haystack")));
    QVERIFY2(HistoryArchiveIndex::stretchesRead() - before <= 3,
             qPrintable(QString::number(HistoryArchiveIndex::stretchesRead() - before)));
    // The index is small beside the text.
    const std::atomic<bool> abandon{false};
    const auto index = HistoryArchiveIndex::of(f.inFiles.first().snapshot, abandon);
    QVERIFY(index);
    QVERIFY2(index->size() < reply.size() / 10, qPrintable(QString::number(index->size())));
  }

  // A file written again after its index was read is listed with another
  // stamp and searched by what it holds now.
  void aChangedFileIsReadAfresh() {
    test::TempHome home;
    ArchivedSession s = archivedSession(QStringLiteral("Notes"), {archivedMessage(filler(300000) + QStringLiteral(" alpha"), MessageRole::user)});
    const QString path = home.writeFile(QStringLiteral("archive/a.json"), SessionArchiveStore::encode(s));
    const std::optional<ArchivedSession> first = ArchivedSession::readFile(path);
    QVERIFY(first);
    QVERIFY(scan(*first, QStringLiteral("alpha")));
    QVERIFY(!scan(*first, QStringLiteral("omega")));
    s.snapshot->messages.first().text = filler(300000) + QStringLiteral(" omega, longer");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(SessionArchiveStore::encode(s));
    file.close();
    const std::optional<ArchivedSession> again = ArchivedSession::readFile(path);
    QVERIFY(again);
    QVERIFY(!scan(*again, QStringLiteral("alpha")));
    QVERIFY(scan(*again, QStringLiteral("omega")));
    // The session listed before the change finds nothing of its messages
    // any more (its file no longer holds what was listed), only its title.
    QVERIFY(!scan(*first, QStringLiteral("alpha")));
    QVERIFY(scan(*first, QStringLiteral("notes")));
  }
};

QTEST_MAIN(HistoryArchiveIndexTest)
#include "tst_history_archive_index.moc"
