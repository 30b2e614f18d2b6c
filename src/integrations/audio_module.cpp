/*
 * Finds the audio module on disk and loads it at most once per process. audioModule() does this
 * inside a static initializer: it collects the candidate paths, has loadAudioModule() try them in
 * order, and logs the reasons if none was usable. The table it returns lives inside the loaded
 * library, so it is valid only while that library stays loaded.
 */
#include "audio_module.h"

#include "base/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace korvantis {

QStringList audioModuleCandidates() {
#ifdef KORVANTIS_AUDIO_BUILD_PATH
  return moduleCandidates(QString::fromLatin1(kAudioModuleFile), QStringLiteral(KORVANTIS_AUDIO_BUILD_PATH));
#else
  return moduleCandidates(QString::fromLatin1(kAudioModuleFile));
#endif
}

const AudioModule* loadAudioModule(const QStringList& candidates, QStringList* failures) {
  for (const QString& path : candidates) {
    // A missing file is skipped without a note, so an empty failure list after the loop means that
    // no candidate existed.
    if (!QFileInfo::exists(path)) continue;
    // The library stays loaded for the life of the program: its outputs,
    // streams and the sound server's threads outlive any one caller.
    auto* library = new QLibrary(path);
    using Entry = const AudioModule* (*)();
    const auto entry = reinterpret_cast<Entry>(library->resolve(kAudioModuleEntry));
    const AudioModule* table = entry ? entry() : nullptr;
    if (table && table->version == kAudioModuleVersion && table->makeToneOutput && table->makeInputStream)
      return table;
    if (failures)
      *failures << (entry ? QStringLiteral("%1: version %2, expected %3")
                                .arg(path)
                                .arg(table ? table->version : 0)
                                .arg(kAudioModuleVersion)
                          : QStringLiteral("%1: %2").arg(path, library->errorString()));
    // Whatever was loaded stays: Qt Multimedia does not expect to be unloaded.
    delete library;
  }
  if (failures && failures->isEmpty()) *failures << QStringLiteral("not found in %1").arg(candidates.join(u", "));
  return nullptr;
}

const AudioModule* audioModule() {
  // The static keeps a null result too: after a failed load later calls return null at once,
  // without another search or log line.
  static const AudioModule* module = [] {
    QStringList failures;
    const AudioModule* loaded = loadAudioModule(audioModuleCandidates(), &failures);
    if (!loaded)
      qWarning("The audio module could not be loaded; no tones are played and voice input cannot start. %s",
               qPrintable(failures.join(u"; ")));
    return loaded;
  }();
  return module;
}

}  // namespace korvantis
