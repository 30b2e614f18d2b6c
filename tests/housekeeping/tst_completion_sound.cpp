// The completion tones: our own resources, a tone asked for while the last
// one plays is dropped, and nothing blocks or fails without a sound device.
#include "housekeeping/qt_completion_sound_player.h"

#include <QFile>
#include <QTest>

using namespace korvantis;

class CompletionSoundTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void tonesAreBuiltIn() {
    for (const char* source : {QtCompletionSoundPlayer::kSuccessSource, QtCompletionSoundPlayer::kFailureSource}) {
      QFile file(QString::fromLatin1(source).mid(3));  // "qrc:/x" → ":/x"
      QVERIFY2(file.open(QIODevice::ReadOnly), source);
      const QByteArray header = file.read(12);
      QVERIFY(header.startsWith("RIFF") && header.endsWith("WAVE"));
    }
  }

  void aToneWhileTheLastPlaysIsDropped() {
    ManualClock clock;
    QtCompletionSoundPlayer player(clock);
    player.playCompletionSound(true);
    player.playCompletionSound(true);
    player.playCompletionSound(false);  // no failure tone over the success tone
    QCOMPARE(player.startedCount(), 1);
    clock.advance(QtCompletionSoundPlayer::kSuccessMs);
    QCoreApplication::processEvents();
    player.playCompletionSound(false);
    QCOMPARE(player.startedCount(), 2);
    clock.advance(QtCompletionSoundPlayer::kFailureMs - 1);
    player.playCompletionSound(true);
    QCOMPARE(player.startedCount(), 2);
  }
};

QTEST_GUILESS_MAIN(CompletionSoundTest)
#include "tst_completion_sound.moc"
