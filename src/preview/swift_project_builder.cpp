/*
 * Turns a piece of SwiftUI code into an Xcode project on disk that can be built and launched. The
 * code is first tidied into ContentView.swift and written next to a fixed app entry point and a
 * project.yml; xcodegen then makes the project from that description. When xcodegen does not
 * succeed, a project file composed here by hand takes its place, listing the Swift files found in
 * Sources. The steps depend on each other in that order, and both routes must end in the same
 * bundle path, target name and bundle identifier, because the result handed back is the same for
 * either.
 */
#include "swift_project_builder.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "preview/preview_file_worker.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace korvantis {

namespace {

// Also spelled out as a literal in the target key of project.yml, the .xcodeproj path and the
// product file name, so a rename has to change those as well.
const QString kProjectName = QStringLiteral("PreviewApp");
// Goes into project.yml, into the target settings of the handwritten project and into the result,
// so the identifier returned matches the app whichever route made the project.
const QString kBundleIdentifier = QStringLiteral("com.korvantis.preview");
// A closing fence this near the end (in characters, the fence included) is
// cut off with what follows it.
constexpr int kFenceTailCharacters = 199;

// Removes the folder, or only the link when the path is a symbolic link, so
// that nothing outside the folder is ever deleted. Errors are ignored.
void removeProjectFolder(const QString& directory) {
  const QFileInfo info(directory);
  // Tested before isDir(), which follows links and would report a link to a folder as a folder.
  if (info.isSymLink()) {
    QFile::remove(directory);
    return;
  }
  // A plain file in the way is removed too, as mkpath could not create a folder over it.
  if (info.isDir()) QDir(directory).removeRecursively();
  else if (info.exists()) QFile::remove(directory);
}

// One file of the project, whole or not at all.
bool writeText(const QString& path, const QString& text, QString* error) {
  PreviewFileWorker::aboutToWrite(path);
  return writeFileAtomically(path, text.toUtf8(), error);
}

QString joinLines(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// The number is written in hexadecimal with six digits: prefix "AA" and 10 give "AA00000A" and
// then zeros. The prefixes AA, BB and CC keep file references, build files and the fixed objects
// apart.
QString fileId(const char* prefix, int n) {
  return QString::asprintf("%s%06X0000000000", prefix, n);
}

// One object of the project file: head, attributes, closing line.
struct PbxObject {
  // Has to be unique within the project file, as objects refer to each other by this text alone.
  QString id;
  // Written between comment marks after the id for human readers; nothing is looked up by it, so
  // two objects may share one.
  QString comment;
  QStringList attributes;  // whole lines, already indented
};

// The value is inserted as it stands: attribute("isa", "PBXGroup") gives the line "isa =
// PBXGroup;" after the indent. A value with characters the format does not allow bare has to be
// quoted by the caller.
QString attribute(const QString& key, const QString& value) {
  return QStringLiteral("            ") + key + QStringLiteral(" = ") + value + QLatin1Char(';');
}

// A list with one element per line ("," after each).
QString listAttribute(const QString& key, const QStringList& elements) {
  // The comma after the last element is allowed in this format, so no element needs special
  // treatment.
  QString text = QStringLiteral("            ") + key + QStringLiteral(" = (\n");
  for (const QString& element : elements) text += QStringLiteral("                ") + element + QStringLiteral(",\n");
  text += QStringLiteral("            );");
  return text;
}

// A list whose element lines are given whole (tab-indented per file).
QString rawListAttribute(const QString& key, const QStringList& lines) {
  // Adds no commas, so each line has to bring its own. Without lines the result is an empty pair
  // of parentheses, still a valid list.
  QString text = QStringLiteral("            ") + key + QStringLiteral(" = (\n");
  for (const QString& line : lines) text += line + QLatin1Char('\n');
  text += QStringLiteral("            );");
  return text;
}

// The settings keep the order given, and as in attribute() the caller quotes values such as
// "$(TARGET_NAME)" or "1,2".
QString settingsAttribute(const QList<std::pair<QString, QString>>& settings) {
  QString text = QStringLiteral("            buildSettings = {\n");
  for (const auto& [key, value] : settings)
    text += QStringLiteral("                ") + key + QStringLiteral(" = ") + value + QStringLiteral(";\n");
  text += QStringLiteral("            };");
  return text;
}

// Does no escaping, so the text must contain neither quotes nor backslashes.
QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

QString SwiftProjectBuilder::projectDirectory() {
  // Worked out on the first call and kept. All previews share this one folder, and each build
  // deletes it first, so nothing meant to last may be stored there.
  static const QString directory = privateTempFolder() + QStringLiteral("/korvantis_preview_project");
  return directory;
}

// Looks at the last fence only. For "let a = 1", a fence line and "Done." the tail from the fence
// on is 9 characters long, within the limit, so the result is "let a = 1". With a longer tail the
// text is kept whole, fence included.
QString SwiftProjectBuilder::cleanCode(const QString& code) {
  QString text = code;
  const qsizetype fence = text.lastIndexOf(QStringLiteral("```"));
  if (fence >= 0 && graphemeCount(text.mid(fence)) <= kFenceTailCharacters) text.truncate(fence);
  return trimmedWhitespace(text);
}

// Counts opening against closing braces and appends what is missing; it never removes or moves
// anything. For "struct A {" followed by a line "// }" the brace in the comment is passed over,
// the depth ends at 1 and one closing brace is added.
QString SwiftProjectBuilder::balanceBraces(const QString& code) {
  int depth = 0;
  bool inString = false, inLineComment = false, inBlockComment = false;
  // Starts as a NUL character, which matches none of the pairs tested below, so the first
  // character needs no special case.
  QStringView previous(u"\0", 1);
  // Each step takes one grapheme, which can be several UTF-16 units long. That is why `c` is a
  // view compared with strings and not a single QChar.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
  qsizetype start = 0;
  // toNextBoundary() returns -1 after the last boundary, which ends the loop.
  for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
    const QStringView c = QStringView(code).mid(start, end - start);
    start = end;
    if (inLineComment) {
      if (c == u"\n") inLineComment = false;
    } else if (inBlockComment) {
      if (previous == u"*" && c == u"/") inBlockComment = false;
    } else if (previous == u"/" && c == u"/") {
      inLineComment = true;
    } else if (previous == u"/" && c == u"*") {
      inBlockComment = true;
    } else {
      if (c == u"\"" && previous != u"\\") inString = !inString;
      if (!inString) {
        if (c == u"{") ++depth;
        else if (c == u"}") --depth;
      }
    }
    previous = c;
  }
  // Covers balanced code and code with more closing than opening braces; both come back unchanged.
  if (depth <= 0) return code;
  QString text = code;
  // A depth of 2 appends two lines with one brace each. The line break comes first because the
  // code may end in a line comment, which would swallow a brace put on the same line.
  for (int i = 0; i < depth; ++i) text += QStringLiteral("\n}");
  return text;
}

// Cleaning comes first, so that text after a closing fence neither counts for the braces nor ends
// up before the added ones. Balancing comes last, on the text as it will be written. The import is
// added only when the words "import SwiftUI" occur nowhere in the code.
QString SwiftProjectBuilder::contentViewSource(const QString& code) {
  QString text = cleanCode(code);
  if (!text.contains(QStringLiteral("import SwiftUI"))) text.prepend(QStringLiteral("import SwiftUI\n"));
  // previewAppSource() brings its own @main, and Swift accepts just one entry point in a module.
  text.remove(QStringLiteral("@main"));
  return balanceBraces(text);
}

// Refers to a view named ContentView, which the previewed code has to declare; nothing here checks
// that, so its absence shows up only when the project is compiled.
QString SwiftProjectBuilder::previewAppSource() {
  return joinLines({
      QStringLiteral("import SwiftUI"),
      QString(),
      QStringLiteral("@main"),
      QStringLiteral("struct PreviewApp: App {"),
      QStringLiteral("    var body: some Scene {"),
      QStringLiteral("        WindowGroup {"),
      QStringLiteral("            ContentView()"),
      QStringLiteral("        }"),
      QStringLiteral("    }"),
      QStringLiteral("}"),
  });
}

// The input for xcodegen. The leading spaces are part of the meaning in YAML, and "17.0" is quoted
// so that it stays text instead of becoming a number. The deployment target and the bundle
// identifier are also set in projectFileText(), so a change to either belongs in both places.
QString SwiftProjectBuilder::projectDescription() {
  return joinLines({
      QStringLiteral("name: ") + kProjectName,
      QStringLiteral("options:"),
      QStringLiteral("  bundleIdPrefix: com.korvantis"),
      QStringLiteral("  deploymentTarget:"),
      QStringLiteral("    iOS: \"17.0\""),
      QStringLiteral("settings:"),
      QStringLiteral("  SWIFT_VERSION: \"6.0\""),
      QStringLiteral("  GENERATE_INFOPLIST_FILE: YES"),
      QStringLiteral("  INFOPLIST_KEY_UIApplicationSceneManifest_Generation: YES"),
      QStringLiteral("  INFOPLIST_KEY_UIApplicationSupportsIndirectInputEvents: YES"),
      QStringLiteral("  INFOPLIST_KEY_UILaunchScreen_Generation: YES"),
      QStringLiteral("  INFOPLIST_KEY_UISupportedInterfaceOrientations_iPhone: \"UIInterfaceOrientationPortrait\""),
      QStringLiteral("targets:"),
      QStringLiteral("  PreviewApp:"),
      QStringLiteral("    type: application"),
      QStringLiteral("    platform: iOS"),
      QStringLiteral("    sources:"),
      QStringLiteral("      - path: Sources"),
      QStringLiteral("    settings:"),
      QStringLiteral("      PRODUCT_BUNDLE_IDENTIFIER: ") + kBundleIdentifier,
  });
}

// Composes the whole project file for the given source names. A file's ids come from its position:
// with ContentView.swift first and PreviewApp.swift second, the first gets AA…1 and BB…1, the
// second AA…2 and BB…2. The names are inserted unquoted, so they must be plain ones like those
// writeSources() creates.
QString SwiftProjectBuilder::projectFileText(const QStringList& names) {
  // The first line is the encoding mark Xcode puts at the head of its project files. The text
  // opens the objects dictionary, which stays open until the end of this method.
  QString text = QStringLiteral("// !$*UTF8*$!\n{\n    archiveVersion = 1;\n    classes = {};\n"
                                "    objectVersion = 56;\n    objects = {\n");
  // Filled by the two loops and used further down: the first becomes the content of the Sources
  // group, the second that of the compile phase.
  QStringList groupChildren, phaseFiles;
  for (int i = 0; i < names.size(); ++i) {
    const QString& name = names.at(i);
    const QString ref = fileId("AA", i + 1);
    text += QStringLiteral("\t\t") + ref + QStringLiteral(" /* ") + name +
            QStringLiteral(" */ = {isa = PBXFileReference; lastKnownFileType = sourcecode.swift; path = ") + name +
            QStringLiteral("; sourceTree = \"<group>\"; };\n");
    // The comma is part of the line because rawListAttribute() adds none.
    groupChildren << QStringLiteral("\t\t\t\t") + ref + QStringLiteral(" /* ") + name + QStringLiteral(" */,");
  }
  for (int i = 0; i < names.size(); ++i) {
    const QString& name = names.at(i);
    // Has to be derived exactly as in the loop above, since the build file finds its source
    // through this id.
    const QString ref = fileId("AA", i + 1);
    const QString build = fileId("BB", i + 1);
    text += QStringLiteral("\t\t") + build + QStringLiteral(" /* ") + name +
            QStringLiteral(" in Sources */ = {isa = PBXBuildFile; fileRef = ") + ref + QStringLiteral(" /* ") + name +
            QStringLiteral(" */; };\n");
    phaseFiles << QStringLiteral("\t\t\t\t") + build + QStringLiteral(" /* ") + name +
                      QStringLiteral(" in Sources */,");
  }
  text += QLatin1Char('\n');

  // The angle brackets are not allowed in a bare value of this format, hence the quotes.
  const QString group = quoted(QStringLiteral("<group>"));
  // The fixed objects, tied together by id. The project (7) leads to the root group (2), which
  // holds Sources (1), and to the target (5) with its two build phases (3 and 4) and its product
  // (6). Target and project each have a configuration list (8 and 9) with one Debug configuration
  // (A and B). The ids are repeated as plain text wherever they are used, so changing one means
  // changing every mention.
  const QList<PbxObject> objects{
      {QStringLiteral("CC000001000000000000"), QStringLiteral("Sources"),
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXGroup")),
        rawListAttribute(QStringLiteral("children"), groupChildren),
        attribute(QStringLiteral("path"), QStringLiteral("Sources")), attribute(QStringLiteral("sourceTree"), group)}},
      {QStringLiteral("CC000002000000000000"), QStringLiteral("root"),
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXGroup")),
        listAttribute(QStringLiteral("children"), {QStringLiteral("CC000001000000000000 /* Sources */")}),
        attribute(QStringLiteral("sourceTree"), group)}},
      {QStringLiteral("CC000003000000000000"), QStringLiteral("Sources"),
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXSourcesBuildPhase")),
        attribute(QStringLiteral("buildActionMask"), QStringLiteral("2147483647")),
        rawListAttribute(QStringLiteral("files"), phaseFiles),
        attribute(QStringLiteral("runOnlyForDeploymentPostprocessing"), QStringLiteral("0"))}},
      {QStringLiteral("CC000004000000000000"), QStringLiteral("Frameworks"),
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXFrameworksBuildPhase")),
        attribute(QStringLiteral("buildActionMask"), QStringLiteral("2147483647")),
        attribute(QStringLiteral("files"), QStringLiteral("()")),
        attribute(QStringLiteral("runOnlyForDeploymentPostprocessing"), QStringLiteral("0"))}},
      {QStringLiteral("CC000005000000000000"), kProjectName,
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXNativeTarget")),
        attribute(QStringLiteral("buildConfigurationList"), QStringLiteral("CC000008000000000000")),
        listAttribute(QStringLiteral("buildPhases"), {QStringLiteral("CC000003000000000000 /* Sources */"),
                                                      QStringLiteral("CC000004000000000000 /* Frameworks */")}),
        attribute(QStringLiteral("buildRules"), QStringLiteral("()")),
        attribute(QStringLiteral("dependencies"), QStringLiteral("()")),
        attribute(QStringLiteral("name"), kProjectName), attribute(QStringLiteral("productName"), kProjectName),
        attribute(QStringLiteral("productReference"), QStringLiteral("CC000006000000000000")),
        attribute(QStringLiteral("productType"), quoted(QStringLiteral("com.apple.product-type.application")))}},
      {QStringLiteral("CC000006000000000000"), kProjectName + QStringLiteral(".app"),
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXFileReference")),
        attribute(QStringLiteral("explicitFileType"), QStringLiteral("wrapper.application")),
        attribute(QStringLiteral("includeInIndex"), QStringLiteral("0")),
        attribute(QStringLiteral("path"), quoted(QStringLiteral("PreviewApp.app"))),
        attribute(QStringLiteral("sourceTree"), QStringLiteral("BUILT_PRODUCTS_DIR"))}},
      {QStringLiteral("CC000007000000000000"), QStringLiteral("Project object"),
       {attribute(QStringLiteral("isa"), QStringLiteral("PBXProject")),
        attribute(QStringLiteral("buildConfigurationList"), QStringLiteral("CC000009000000000000")),
        attribute(QStringLiteral("compatibilityVersion"), quoted(QStringLiteral("Xcode 14.0"))),
        attribute(QStringLiteral("developmentRegion"), QStringLiteral("en")),
        attribute(QStringLiteral("hasScannedForEncodings"), QStringLiteral("0")),
        attribute(QStringLiteral("knownRegions"), QStringLiteral("(en, Base)")),
        attribute(QStringLiteral("mainGroup"), QStringLiteral("CC000002000000000000")),
        attribute(QStringLiteral("productRefGroup"), QStringLiteral("CC000002000000000000")),
        attribute(QStringLiteral("projectDirPath"), quoted(QString())),
        attribute(QStringLiteral("projectRoot"), quoted(QString())),
        listAttribute(QStringLiteral("targets"), {QStringLiteral("CC000005000000000000 /* PreviewApp */")})}},
      {QStringLiteral("CC000008000000000000"), QStringLiteral("Build configuration list for target"),
       {attribute(QStringLiteral("isa"), QStringLiteral("XCConfigurationList")),
        listAttribute(QStringLiteral("buildConfigurations"), {QStringLiteral("CC00000A000000000000 /* Debug */")}),
        attribute(QStringLiteral("defaultConfigurationIsVisible"), QStringLiteral("0")),
        attribute(QStringLiteral("defaultConfigurationName"), QStringLiteral("Debug"))}},
      {QStringLiteral("CC000009000000000000"), QStringLiteral("Build configuration list for project"),
       {attribute(QStringLiteral("isa"), QStringLiteral("XCConfigurationList")),
        listAttribute(QStringLiteral("buildConfigurations"), {QStringLiteral("CC00000B000000000000 /* Debug */")}),
        attribute(QStringLiteral("defaultConfigurationIsVisible"), QStringLiteral("0")),
        attribute(QStringLiteral("defaultConfigurationName"), QStringLiteral("Debug"))}},
      {QStringLiteral("CC00000A000000000000"), QStringLiteral("Debug"),
       {attribute(QStringLiteral("isa"), QStringLiteral("XCBuildConfiguration")),
        settingsAttribute({
            {QStringLiteral("ASSETCATALOG_COMPILER_APPICON_NAME"), QStringLiteral("AppIcon")},
            {QStringLiteral("GENERATE_INFOPLIST_FILE"), QStringLiteral("YES")},
            {QStringLiteral("INFOPLIST_KEY_UIApplicationSceneManifest_Generation"), QStringLiteral("YES")},
            {QStringLiteral("INFOPLIST_KEY_UIApplicationSupportsIndirectInputEvents"), QStringLiteral("YES")},
            {QStringLiteral("INFOPLIST_KEY_UILaunchScreen_Generation"), QStringLiteral("YES")},
            {QStringLiteral("INFOPLIST_KEY_UISupportedInterfaceOrientations_iPhone"),
             QStringLiteral("UIInterfaceOrientationPortrait")},
            {QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"), QStringLiteral("17.0")},
            {QStringLiteral("PRODUCT_BUNDLE_IDENTIFIER"), kBundleIdentifier},
            {QStringLiteral("PRODUCT_NAME"), quoted(QStringLiteral("$(TARGET_NAME)"))},
            {QStringLiteral("SWIFT_VERSION"), QStringLiteral("5.9")},
            {QStringLiteral("TARGETED_DEVICE_FAMILY"), quoted(QStringLiteral("1,2"))},
        }),
        attribute(QStringLiteral("name"), QStringLiteral("Debug"))}},
      {QStringLiteral("CC00000B000000000000"), QStringLiteral("Debug"),
       {attribute(QStringLiteral("isa"), QStringLiteral("XCBuildConfiguration")),
        settingsAttribute({
            {QStringLiteral("ALWAYS_SEARCH_USER_PATHS"), QStringLiteral("NO")},
            {QStringLiteral("CLANG_ENABLE_MODULES"), QStringLiteral("YES")},
            {QStringLiteral("COPY_PHASE_STRIP"), QStringLiteral("NO")},
            {QStringLiteral("DEBUG_INFORMATION_FORMAT"), QStringLiteral("dwarf")},
            {QStringLiteral("ENABLE_STRICT_OBJC_MSGSEND"), QStringLiteral("YES")},
            {QStringLiteral("GCC_OPTIMIZATION_LEVEL"), QStringLiteral("0")},
            {QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"), QStringLiteral("17.0")},
            {QStringLiteral("SDKROOT"), QStringLiteral("iphoneos")},
            {QStringLiteral("SWIFT_ACTIVE_COMPILATION_CONDITIONS"), QStringLiteral("DEBUG")},
            {QStringLiteral("SWIFT_OPTIMIZATION_LEVEL"), quoted(QStringLiteral("-Onone"))},
            {QStringLiteral("SWIFT_VERSION"), QStringLiteral("5.9")},
        }),
        attribute(QStringLiteral("name"), QStringLiteral("Debug"))}},
  };
  // The order of the objects carries no meaning, as they refer to each other by id.
  for (const PbxObject& object : objects) {
    text += QStringLiteral("        ") + object.id + QStringLiteral(" /* ") + object.comment + QStringLiteral(" */ = {\n");
    for (const QString& line : object.attributes) text += line + QLatin1Char('\n');
    text += QStringLiteral("        };\n");
  }
  // Closes the objects dictionary and names the entry point; rootObject has to be the id of the
  // PBXProject object above.
  text += QStringLiteral("    };\n    rootObject = CC000007000000000000;\n}");
  return text;
}

// Makes the project without xcodegen. Expects the Sources folder to be filled already, and returns
// no value on success or the reason for the failure.
std::optional<QString> SwiftProjectBuilder::writeProjectFile(const QString& directory) {
  const QString bundle = directory + QStringLiteral("/PreviewApp.xcodeproj");
  // mkpath also succeeds when the folder exists, so a bundle left by an xcodegen run that failed
  // halfway is no obstacle.
  if (!QDir().mkpath(bundle)) return QStringLiteral("Cannot create the folder ") + bundle;
  QStringList names;
  // Lists the top level of Sources only, hidden files included. The order is whatever the file
  // system gives, so a file may get a different number from one run to the next.
  for (const QString& name : QDir(directory + QStringLiteral("/Sources"))
                                 .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
    if (name.endsWith(QStringLiteral(".swift"))) names << name;
  QString error;
  if (!writeText(bundle + QStringLiteral("/project.pbxproj"), projectFileText(names), &error))
    return error;
  return std::nullopt;
}

// False means that xcodegen could not be run, did not finish or ended with an error; the caller
// treats them alike. The runner is held by reference and must outlive the task.
QCoro::Task<bool> SwiftProjectBuilder::runXcodegen(QString directory, ProcessRunning& runner) {
  // Without further arguments xcodegen reads project.yml from its working folder, which is why the
  // command runs inside the project folder.
  const QStringList arguments{QStringLiteral("generate")};
  const ProcessRunOutcome outcome =
      co_await runner.runInFolder(directory, QStringLiteral("xcodegen"), arguments, kGeneratorTimeout);
  // ok() is tested first, so the result is read only after a run that has one.
  co_return outcome.ok() && outcome.result->exitCode == 0;
}

QCoro::Task<SwiftProjectBuilder::Outcome> SwiftProjectBuilder::buildPreviewProject(QString code,
                                                                                   ProcessRunning& runner) {
  // Not a coroutine itself: it hands on the task of the general version, which takes over the
  // code.
  return buildPreviewProjectIn(projectDirectory(), std::move(code), runner);
}

// The project folder made afresh with the sources and the description.
// Returns the reason when a step fails, else an empty text.
QString SwiftProjectBuilder::writeSources(const QString& directory, const QString& code) {
  // Starting from nothing keeps a source file of an earlier preview from being compiled into this
  // one.
  removeProjectFolder(directory);
  const QString sources = directory + QStringLiteral("/Sources");
  if (!QDir().mkpath(directory) || !QDir().mkpath(sources)) return QStringLiteral("Cannot create the folder ") + sources;
  const QList<std::pair<QString, QString>> files{
      {sources + QStringLiteral("/ContentView.swift"), contentViewSource(code)},
      {sources + QStringLiteral("/PreviewApp.swift"), previewAppSource()},
      {directory + QStringLiteral("/project.yml"), projectDescription()},
  };
  QString error;
  // Stops at the first file that cannot be written. Since an empty return value means success, a
  // failure without a reason of its own gets a text naming the path.
  for (const auto& [path, text] : files)
    if (!writeText(path, text, &error)) return error.isEmpty() ? QStringLiteral("Cannot write ") + path : error;
  return QString();
}

QCoro::Task<SwiftProjectBuilder::Outcome> SwiftProjectBuilder::buildPreviewProjectIn(QString directory, QString code,
                                                                                     ProcessRunning& runner) {
  // The folder and file work runs on the preview's file worker; the
  // generator starts once the files are there.
  // (Futures are made before they are awaited: the compiler mishandles
  // temporaries inside an await.)
  Outcome outcome;
  // The lambda copies the folder and the code because it runs on the worker while this coroutine
  // is suspended.
  QFuture<QString> sourcesWritten =
      PreviewFileWorker::shared().run([directory, code] { return writeSources(directory, code); });
  outcome.error = co_await sourcesWritten;
  if (!outcome.error.isEmpty()) co_return outcome;
  const bool generated = co_await runXcodegen(directory, runner);
  // A failed generator is not reported as an error; the project file is composed from the sources
  // already on disk. Only a failure of this second route ends the build with an error.
  if (!generated) {
    QFuture<std::optional<QString>> projectFileWritten =
        PreviewFileWorker::shared().run([directory] { return writeProjectFile(directory); });
    const std::optional<QString> error = co_await projectFileWritten;
    if (error) {
      outcome.error = *error;
      co_return outcome;
    }
  }
  // Reached by both routes. xcodegen names its bundle after the "name" entry in project.yml, so
  // that entry and this path have to agree. The project is set only here, so any outcome with an
  // error text has none.
  outcome.project = PreviewProject{directory + QStringLiteral("/PreviewApp.xcodeproj"), kProjectName,
                                   kBundleIdentifier};
  co_return outcome;
}

}  // namespace korvantis
