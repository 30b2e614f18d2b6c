#pragma once
// Turns the SwiftUI code of a reply into a small iOS application project on
// disk ("PreviewApp"): the cleaned code as ContentView.swift, a fixed entry
// point, an XcodeGen description, and the project file from XcodeGen or, when
// it is missing or fails, written here.
#include "process/process_runner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

struct PreviewProject {
  QString projectPath;
  QString scheme;
  QString bundleIdentifier;
};

class SwiftProjectBuilder {
 public:
  // The outcome of a build: the project, or the reason it could not be made.
  struct Outcome {
    std::optional<PreviewProject> project;
    QString error;
  };

  static constexpr double kGeneratorTimeout = 60.0;

  // In the private temporary folder; the same for the whole process.
  static QString projectDirectory();

  // Writes a fresh project for the code into projectDirectory(). The
  // generator runs through `runner` in the project folder.
  static QCoro::Task<Outcome> buildPreviewProject(QString code, ProcessRunning& runner);
  // The same into another folder (tests).
  static QCoro::Task<Outcome> buildPreviewProjectIn(QString directory, QString code, ProcessRunning& runner);

  // Drops a closing fence near the end (and what follows it), then trims.
  static QString cleanCode(const QString& code);
  // Appends a line feed and "}" for every "{" left open.
  static QString balanceBraces(const QString& code);
  // The code as ContentView.swift holds it: cleaned, "import SwiftUI" in
  // front when missing, "@main" removed, braces balanced.
  static QString contentViewSource(const QString& code);

  static QString previewAppSource();
  static QString projectDescription();
  // The project file listing the given source names, in their order.
  static QString projectFileText(const QStringList& sourceNames);

  // "xcodegen generate" in the folder; true when it ran and exited with 0.
  static QCoro::Task<bool> runXcodegen(QString directory, ProcessRunning& runner);
  // Writes PreviewApp.xcodeproj/project.pbxproj for the ".swift" files of
  // Sources. Returns the error, or none.
  static std::optional<QString> writeProjectFile(const QString& directory);

 private:
  static QString writeSources(const QString& directory, const QString& code);
};

}  // namespace korvantis
