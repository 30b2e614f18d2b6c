#pragma once
// Fake simulator tools first on PATH: "xcrun" (a mode per subcommand),
// "xcodebuild" and, when asked, "xcodegen". They keep their state in one
// folder (FAKE_SIM_DIR) and log every call there, one line each, to "calls":
//   xcrun --find simctl           exit 0, or 1 when the file "no-simctl" exists
//   xcrun simctl list devices     prints "devices.json" (exit 0), and a warning
//                                 on stderr when "warn" exists; hangs when
//                                 "hang-list" exists
//   xcrun simctl boot UDID        copies "after-boot.json" over "devices.json"
//                                 when it exists; exits with "boot-exit" (0)
//   xcrun simctl install/launch   exit 0
//   xcrun simctl io UDID screenshot PATH   copies "screen.png" to PATH
//   xcodebuild                    by "build-mode": ok (an app whose Info.plist
//                                 is "Info.plist" when it exists), errors
//                                 (compiler errors, exit 65), noapp (exit 0,
//                                 no products), hang; appends the source
//                                 built to "sources"; waits for the file "go"
//                                 when "build-wait" exists
//   xcodegen generate             writes a marker project file (exit 0), or
//                                 exits 1 with "xcodegen-fails"
#include "support/fake_tools.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace korvantis::test {

struct FakeSimulatorTools {
  FakeTools tools;
  QString dir = tools.folder() + QStringLiteral("/state");
  QByteArray savedDir = qgetenv("FAKE_SIM_DIR");

  explicit FakeSimulatorTools(bool withXcodegen = false) {
    QDir().mkpath(dir);
    qputenv("FAKE_SIM_DIR", dir.toUtf8());
    tools.add(QStringLiteral("xcrun"), R"SH(
d="$FAKE_SIM_DIR"
echo "$*" >>"$d/calls"
if [ "$1" = --find ]; then
  [ -e "$d/no-simctl" ] && exit 1
  echo /usr/bin/simctl; exit 0
fi
case "$2" in
list)
  [ -e "$d/hang-list" ] && exec sleep 60
  cat "$d/devices.json"
  [ -e "$d/warn" ] && echo "warning: runtime profile missing" >&2
  exit 0 ;;
boot)
  [ -e "$d/after-boot.json" ] && cp "$d/after-boot.json" "$d/devices.json"
  exit "$(cat "$d/boot-exit" 2>/dev/null || echo 0)" ;;
install|launch) exit 0 ;;
io) cp "$d/screen.png" "$5" ;;
*) exit 2 ;;
esac
)SH");
    tools.add(QStringLiteral("xcodebuild"), R"SH(
d="$FAKE_SIM_DIR"
echo "xcodebuild $*" >>"$d/calls"
while [ $# -gt 0 ]; do
  case "$1" in -derivedDataPath) dd="$2"; shift;; -project) project="$2"; shift;; esac
  shift
done
cat "$project/../Sources/ContentView.swift" >>"$d/sources"; echo >>"$d/sources"
if [ -e "$d/build-wait" ]; then
  while [ ! -e "$d/go" ]; do sleep 0.02; done
fi
p="$dd/Build/Products/Debug-iphonesimulator"
rm -rf "$p"
case "$(cat "$d/build-mode" 2>/dev/null || echo ok)" in
ok)
  mkdir -p "$p/PreviewApp.app"
  [ -e "$d/Info.plist" ] && cp "$d/Info.plist" "$p/PreviewApp.app/Info.plist"
  echo "** BUILD SUCCEEDED **" ;;
errors)
  echo "CompileSwift normal arm64"
  echo "/tmp/x/Sources/ContentView.swift:3:5: error: cannot find 'Foo' in scope"
  echo "/tmp/x/Sources/ContentView.swift:7:1: error: expected '}'"
  echo "** BUILD FAILED **" >&2
  exit 65 ;;
noapp) echo "** BUILD SUCCEEDED **" ;;
hang) exec sleep 60 ;;
esac
)SH");
    if (withXcodegen)
      tools.add(QStringLiteral("xcodegen"), R"SH(
echo "xcodegen $* in $(pwd)" >>"$FAKE_SIM_DIR/calls"
[ -e "$FAKE_SIM_DIR/xcodegen-fails" ] && exit 1
mkdir -p PreviewApp.xcodeproj && printf generated >PreviewApp.xcodeproj/project.pbxproj
)SH");
  }
  ~FakeSimulatorTools() {
    if (savedDir.isNull()) qunsetenv("FAKE_SIM_DIR");
    else qputenv("FAKE_SIM_DIR", savedDir);
  }

  void write(const QString& name, const QByteArray& bytes) const {
    QFile file(dir + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  }
  void remove(const QString& name) const { QFile::remove(dir + QLatin1Char('/') + name); }
  QStringList calls() const {
    QFile file(dir + QStringLiteral("/calls"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  void clearCalls() const { remove(QStringLiteral("calls")); }

  // One iOS runtime with the given devices (udid, name, state).
  static QByteArray devicesJson(const QList<std::tuple<QString, QString, QString>>& devices) {
    QByteArray json = R"({"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-17-2":[)";
    for (qsizetype i = 0; i < devices.size(); ++i) {
      const auto& [udid, name, state] = devices.at(i);
      if (i) json += ',';
      json += R"({"udid":")" + udid.toUtf8() + R"(","name":")" + name.toUtf8() + R"(","state":")" +
              state.toUtf8() + R"(","isAvailable":true})";
    }
    return json + "]}}";
  }
};

}  // namespace korvantis::test
