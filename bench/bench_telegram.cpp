// The Telegram road.
//
// telegram_send_text: a 1 MB mixed-script reply sent in pieces to a fake
// Bot API on loopback, against one grapheme pass over the same text.
//
// telegram_text_scaling: the plain-text conversion and the image-path
// search over 1 MB of Markdown and a 500 KB line of words, blanks and
// slashes, each against the same work over half the input (twice the
// input may take at most 2.2 times as long).
//
// telegram_preview_server: 50 sequential loopback requests for a 5 MB page,
// against a bare QTcpServer that writes the same bytes to each connection.
//
// telegram_main_thread: while the bridge polls and a fake agent prints 2 MB
// over 30 s, the longest main-thread step (processor time between timer
// ticks) stays under 16 ms;
// 1,000 handled messages leave the resident memory at most 1.1 times what
// 50 left.
#include "agents/provider_hosts.h"
#include "base/log.h"
#include "base/text.h"
#include "bench.h"
#include "integrations/telegram_bridge_service.h"
#include "integrations/telegram_preview_server.h"
#include "integrations/telegram_texts.h"
#include "orchestration/view_model_fixture.h"
#include "process/fake_agent.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace korvantis;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

namespace {

const QString kToken = QStringLiteral("123:BENCH");
const QString kSendPath = QStringLiteral("/bot123:BENCH/sendMessage");
const QString kUpdatesPath = QStringLiteral("/bot123:BENCH/getUpdates");

// About `bytes` of UTF-8: Latin, Cyrillic, Greek, CJK, emoji (joined ones
// too) and accents, in words and lines.
QString mixedText(qsizetype bytes) {
  const QStringList words{QStringLiteral("build"),       QStringLiteral("сборка"),
                          QStringLiteral("προβολή"),     QStringLiteral("構築する"),
                          QStringLiteral("👍"),          QStringLiteral("👨‍👩‍👧"),
                          QStringLiteral("café"),  QStringLiteral("résumé"),
                          QStringLiteral("проверка,"),   QStringLiteral("done.\n")};
  QString text;
  qsizetype size = 0;
  for (int i = 0; size < bytes; ++i) {
    const QString& word = words.at((i * 7 + i / 3) % words.size());
    text += word;
    text += QLatin1Char(' ');
    size += word.toUtf8().size() + 1;
  }
  return text;
}

QString markdown(qsizetype bytes) {
  const QString block = QStringLiteral(
      "## Шаг %1\n"
      "Run **npm install** and then *check* the `package.json` file in /home/user/project/src.\n"
      "Сохранил скриншот в /tmp/shot_%1.png и лог в /var/log/app.log — __важно__.\n"
      "```bash\nnpm run build --prefix /srv/app\necho \"done\"\n```\n"
      "- пункт с `кодом` и **жирным** текстом\n\n");
  QString text;
  qsizetype size = 0;
  for (int i = 0; size < bytes; ++i) {
    const QString piece = block.arg(i);
    text += piece;
    size += piece.toUtf8().size();
  }
  return text;
}

QString wordsLine(qsizetype units) {
  const QStringList words{QStringLiteral("alpha"), QStringLiteral("/usr/local"), QStringLiteral("beta"),
                          QStringLiteral("слово"), QStringLiteral("/"),          QStringLiteral("gamma/delta")};
  QString text;
  for (int i = 0; text.size() < units; ++i) {
    text += words.at(i % words.size());
    text += QLatin1Char(' ');
  }
  return text;
}

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Turns the event loop, sleeping between events, until `done` holds.
bool spin(const std::function<bool()>& done, int timeoutMs = 600000) {
  QElapsedTimer timer;
  timer.start();
  QTimer wake;  // so that the time-out is looked at now and then
  wake.start(50);
  while (!done() && timer.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return done();
}

// Fetches `path` from the loopback port once, driven by the event loop;
// returns the number of bytes received.
qint64 fetch(quint16 port, const QByteArray& path) {
  QTcpSocket socket;
  qint64 received = 0;
  bool done = false;
  QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"); });
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll().size(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, [&] { done = true; });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { done = true; });
  socket.connectToHost(QHostAddress::LocalHost, port);
  spin([&] { return done; }, 30000);
  received += socket.readAll().size();
  return received;
}

// The baseline server: every connection gets `bytes` after its first read.
class BareServer : public QObject {
 public:
  explicit BareServer(QByteArray bytes) : bytes_(std::move(bytes)) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          socket->read(8192);
          disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
          socket->write(bytes_);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }

 private:
  QByteArray bytes_;
  QTcpServer server_;
};

QByteArray updatesBody(qint64 firstID, int count) {
  QJsonArray result;
  for (int i = 0; i < count; ++i) {
    const QJsonObject chat{{"id", 777}, {"type", "private"}};
    result.append(QJsonObject{{"update_id", firstID + i},
                              {"message", QJsonObject{{"chat", chat}, {"text", QStringLiteral("task %1").arg(firstID + i)}}}});
  }
  return QJsonDocument(QJsonObject{{"ok", true}, {"result", result}}).toJson(QJsonDocument::Compact);
}

}  // namespace

KORVANTIS_BENCH(telegram_send_text) {
  test::TempHome home;
  ScriptedHttpServer server;
  setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
  server.route("POST", kSendPath, {ScriptedResponse::json(200, R"({"ok":true})")});
  TelegramBridgeService bridge;
  bridge.start(kToken, QStringLiteral("777"), {});
  bridge.stop();
  const QString text = mixedText(1 << 20);
  const QStringList pieces = TelegramBridgeService::textPieces(text);
  std::printf("telegram_send_text: %lld UTF-8 bytes, %d characters, %lld messages\n",
              static_cast<long long>(text.toUtf8().size()), graphemeCount(text),
              static_cast<long long>(pieces.size()));
  const auto onePass = [&] {
    volatile int n = graphemeCount(text);
    (void)n;
  };
  const auto send = [&] {
    server.clear();
    test::await(bridge.sendText(text));
  };
  // As asked: the whole send against one grapheme pass. The loopback round
  // trips of the messages (one after the other) are most of the subject.
  const bench::Pair whole = bench::measurePair(7, send, onePass);
  bench::report(QStringLiteral("telegram_send_text (1 MB mixed scripts to a loopback Bot API)"), whole,
                QStringLiteral("ms"), 1.5, QStringLiteral("one grapheme pass over the same text"));
  // What the send adds to its messages: the same pieces, already cut, sent
  // one after the other, plus one grapheme pass.
  const bench::Pair added = bench::measurePair(7, send, [&] {
    onePass();
    server.clear();
    for (const QString& piece : pieces) test::await(bridge.sendMessage(piece));
  });
  bench::report(QStringLiteral("telegram_send_text against its own messages"), added, QStringLiteral("ms"), 1.5,
                QStringLiteral("one grapheme pass, then the same pieces sent"));
  // The cutting alone.
  const bench::Pair cutting = bench::measurePair(
      7, [&] { volatile qsizetype n = TelegramBridgeService::textPieces(text).size(); (void)n; }, onePass);
  bench::report(QStringLiteral("telegram_send_text, cutting into pieces"), cutting, QStringLiteral("ms"), 1.5,
                QStringLiteral("one grapheme pass over the same text"));
}

KORVANTIS_BENCH(telegram_text_scaling) {
  struct Input {
    const char* name;
    QString full;
  };
  const QList<Input> inputs{{"1 MB of Markdown", markdown(1 << 20)}, {"a 500 KB line of words, blanks and slashes", wordsLine(500 * 1024)}};
  for (const Input& input : inputs) {
    const QString twice = input.full + input.full;
    // Each side repeats its work, so that one slice of a busy machine's
    // time does not decide a round.
    constexpr int kRepeats = 5;
    const bench::Pair plain = bench::measurePair(
        15,
        [&] {
          for (int i = 0; i < kRepeats; ++i) {
            volatile qsizetype n = telegramPlainText(twice).size();
            (void)n;
          }
        },
        [&] {
          for (int i = 0; i < kRepeats; ++i) {
            volatile qsizetype n = telegramPlainText(input.full).size();
            (void)n;
          }
        });
    bench::report(QStringLiteral("telegram_plain_text, %1, twice the input").arg(QLatin1String(input.name)), plain,
                  QStringLiteral("ms"), 2.2, QStringLiteral("the same conversion of the input once"));
    const bench::Pair paths = bench::measurePair(
        15,
        [&] {
          for (int i = 0; i < kRepeats; ++i) {
            volatile qsizetype n = telegramImagePaths(twice).size();
            (void)n;
          }
        },
        [&] {
          for (int i = 0; i < kRepeats; ++i) {
            volatile qsizetype n = telegramImagePaths(input.full).size();
            (void)n;
          }
        });
    bench::report(QStringLiteral("telegram_image_paths, %1, twice the input").arg(QLatin1String(input.name)), paths,
                  QStringLiteral("ms"), 2.2, QStringLiteral("the same search over the input once"));
  }
}

KORVANTIS_BENCH(telegram_preview_server) {
  const QString page = QStringLiteral("<html><body>") + mixedText(5 << 20) + QStringLiteral("</body></html>");
  TelegramPreviewServer server(0);
  server.start();
  server.setCurrentHTML(page);
  const QByteArray response = server.responseFor("GET " + server.pagePath().toLatin1() + " HTTP/1.1\r\n\r\n");
  BareServer bare(response);
  const QByteArray path = server.pagePath().toLatin1();
  bool complete = true;
  const bench::Pair pair = bench::measurePair(
      5,
      [&] {
        for (int i = 0; i < 50; ++i) complete = complete && fetch(server.port(), path) == response.size();
      },
      [&] {
        for (int i = 0; i < 50; ++i) complete = complete && fetch(bare.port(), path) == response.size();
      });
  if (!complete) std::printf("telegram_preview_server: an answer was incomplete\n");
  bench::report(QStringLiteral("telegram_preview_server (50 requests for a %1 MB page)")
                    .arg(double(response.size()) / (1 << 20), 0, 'f', 1),
                pair, QStringLiteral("ms"), 1.5, QStringLiteral("a bare QTcpServer writing the same bytes"));
}

KORVANTIS_BENCH(telegram_main_thread) {
  setLogSink([](const QString&) {});
  test::ViewModelFixture fx;
  test::FakeTools tools;
  // Prints the 2 MB file in 8 KiB pieces over about 30 s.
  const QString data = fx.home.writeFile(QStringLiteral("reply.txt"), mixedText(2 << 20).toUtf8());
  tools.add(QStringLiteral("drip-agent"), R"SH(
size=$(wc -c <"$DRIP_FILE")
blocks=$(( (size + 8191) / 8192 ))
i=0
while [ $i -lt $blocks ]; do
  dd if="$DRIP_FILE" bs=8192 skip=$i count=1 status=none
  sleep "$DRIP_PAUSE"
  i=$((i + 1))
done
)SH");
  test::installFakeAgent(tools, QStringLiteral("fake-agent"));
  qputenv("DRIP_FILE", data.toUtf8());
  AppViewModel& vm = fx.make(false);
  ScriptedHttpServer server;
  setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
  server.route("GET", kUpdatesPath, {ScriptedResponse::hold()});
  server.route("POST", kSendPath, {ScriptedResponse::json(200, R"({"ok":true})")});
  LocalAgent drip;
  drip.id = QStringLiteral("drip");
  drip.name = QStringLiteral("Drip");
  drip.binary = QStringLiteral("drip-agent");
  vm.agentVM().setLocalAgents({drip});
  vm.startTelegramBridge(kToken, QStringLiteral("777"));
  spin([&] { return server.heldCount() == 1; });

  // The longest step: the most processor time the main thread spent
  // between two ticks of a 1 ms timer. Processor time, not wall time, so
  // that the time the thread waits for a core on a busy machine (or for
  // the process's own workers) does not count as a step.
  const auto threadCpuNs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  const auto longestStep = [&](const std::function<bool()>& done) {
    qint64 last = threadCpuNs(), worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = threadCpuNs();
      worst = std::max(worst, now - last);
      last = now;
    });
    ticker.start(1);
    spin(done);
    ticker.stop();
    return double(worst) / 1e6;
  };

  std::vector<double> steps, idle;
  qint64 nextID = 1;
  const int rounds = bench::kMinRounds;
  for (int round = 0; round < rounds; ++round) {
    // Idle: the same loop for 2 s with the bridge's poll open.
    QElapsedTimer idleTimer;
    idleTimer.start();
    idle.push_back(longestStep([&] { return idleTimer.elapsed() >= 2000; }));
    // One message: the agent drips 2 MB over ~30 s, then the reply goes
    // out in pieces.
    qputenv("DRIP_PAUSE", "0.117");
    server.clear();
    server.answerHeld(ScriptedResponse::json(200, updatesBody(nextID++, 1)));
    steps.push_back(longestStep([&] { return server.heldCount() == 1 && server.requestCount(kSendPath) > 0 &&
                                             server.requests().last().path() == kUpdatesPath; }));
    std::printf("  round %d: %d messages sent, longest step %.2f ms\n", round + 1,
                server.requestCount(kSendPath), steps.back());
    std::fflush(stdout);
  }
  const bench::Figures step = bench::figuresOf(steps);
  const bench::Figures still = bench::figuresOf(idle);
  std::printf("telegram_main_thread: longest main-thread step %.2f ms (%.2f-%.2f) over %d runs of a 2 MB answer "
              "dripped over 30 s while polling (goal < 16 ms) %s; idle loop %.2f ms (%.2f-%.2f); %d cores\n",
              step.median, step.min, step.max, rounds, step.median < 16 ? "OK" : "MISSED", still.median,
              still.min, still.max, bench::coreCount());
  std::fflush(stdout);

  // Memory: 50 messages, then 1,000, answered by a quick agent.
  LocalAgent quick;
  quick.id = QStringLiteral("quick");
  quick.name = QStringLiteral("Quick");
  quick.binary = QStringLiteral("fake-agent");
  vm.agentVM().setLocalAgents({quick});
  qputenv("FAKE_AGENT_MODE", "reply");
  qputenv("FAKE_AGENT_REPLY", "Готово: **сделано**, см. подробности в ответе.");
  const auto handle = [&](int messages) {
    int handled = 0;
    while (handled < messages) {
      const int batch = std::min(25, messages - handled);
      server.clear();
      server.answerHeld(ScriptedResponse::json(200, updatesBody(nextID, batch)));
      nextID += batch;
      spin([&] { return server.requestCount(kSendPath) == batch && server.heldCount() == 1; });
      handled += batch;
    }
  };
  handle(50);
  const qint64 after50 = residentBytes();
  handle(950);
  const qint64 after1000 = residentBytes();
  bench::report(QStringLiteral("telegram_memory (resident after 1,000 handled messages vs after 50)"),
                double(after1000) / 1e6, double(after50) / 1e6, QStringLiteral("MB"), 1.1);
  qunsetenv("FAKE_AGENT_MODE");
  qunsetenv("FAKE_AGENT_REPLY");
  qunsetenv("DRIP_FILE");
  qunsetenv("DRIP_PAUSE");
  setLogSink({});
}
