// The configuration sheet's state without a screen: the options offered,
// the naming of a chosen agent, the check of the confirm button, the form
// filled from an agent, and the configuration a confirm saves.
#include "agents/agent_view_model.h"
#include "artifacts/theme.h"
#include "base/ids.h"
#include "persistent/agent_config_sheet_model.h"

#include <QJsonArray>
#include <limits>
#include <QTest>

using namespace korvantis;
using TriggerType = AgentConfigSheetModel::TriggerType;
using Option = AgentConfigSheetModel::AgentOption;

// Checks AgentConfigSheetModel through its public fields and methods. sampleOptions supplies a
// fixed option list from an AgentViewModel, and the tests choose from it by index. Create-mode
// tests set fields or call selectOption and then read isValid or savedConfig; edit-mode tests
// construct the model from an agent, and there prefill has to run before the fields hold anything
// to compare or save. Table rows keep enums as int, while the two metatypes declared here let
// QTest columns carry trigger lists and optional trigger types.
Q_DECLARE_METATYPE(QList<AgentTrigger>)
Q_DECLARE_METATYPE(std::optional<TriggerType>)

namespace {

// The ids are fixed, so the expected option ids can be derived from them. QUuid::toString writes
// lower case, which is why a later check has to convert to upper case before it compares with an
// option id.
const QUuid kApiOn = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
const QUuid kApiOff = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002"));
const QUuid kOther = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000003"));
// The two times differ so that a saved createdAt shows its source: a new agent must carry kNow, an
// edited one must still carry kCreated.
const QDateTime kCreated = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
const QDateTime kNow = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);

// The name is built from the id, so "a" is shown as "Agent a". The expected names in the naming
// table, such as "Agent a (auto)", depend on this form.
LocalAgent local(const QString& id, bool enabled = true) {
  LocalAgent a;
  a.id = id;
  a.name = QStringLiteral("Agent ") + id;
  a.binary = id;
  a.icon = QStringLiteral("cpu");
  a.isEnabled = enabled;
  return a;
}

// No name is set here, so tests ask displayName() for the expected text. Both sample
// configurations share provider and token and differ in id and in the enabled flag.
ApiAgentConfig api(const QUuid& id, bool enabled) {
  ApiAgentConfig c;
  c.id = id;
  c.provider = ApiProvider::openai;
  c.token = QStringLiteral("sk-test-1234");
  c.isEnabled = enabled;
  return c;
}

AgentRuntimeStatus status(const QString& id, bool installed) {
  AgentRuntimeStatus s;
  s.agentID = id;
  s.isInstalled = installed;
  return s;
}

// Two local agents (one switched off, one without a status) and two API
// configurations (one switched off).
QList<Option> sampleOptions(AgentViewModel& agents) {
  // Agent "a" gets no status and "b" is switched off but installed, so the installed flag and the
  // enabled flag can be told apart in the resulting options.
  agents.setLocalAgents({local(QStringLiteral("a")), local(QStringLiteral("b"), false)});
  agents.setStatuses({{QStringLiteral("b"), status(QStringLiteral("b"), true)}});
  agents.setApiAgents({api(kApiOn, true), api(kApiOff, false)});
  // The result has three entries in this order: 0 is "a", 1 is "b", 2 is the enabled API
  // configuration. Tests pick by these indexes, so adding or reordering sample agents shifts what
  // they choose.
  return AgentConfigSheetModel::agentOptions(agents);
}

// Builds an existing agent whose values differ from those of a new form, for example 7 iterations
// against 25. A field that prefill forgets therefore shows up as a mismatch instead of matching by
// chance.
PersistentAgentConfig edited(QList<AgentTrigger> triggers, AgentBackendType backend = AgentBackendType::cli) {
  PersistentAgentConfig c;
  c.id = kOther;
  c.name = QStringLiteral("Reviewer");
  c.role = QStringLiteral("Review the diff");
  c.backendType = backend;
  // Just one of the two ids is set, in step with the backend. The option that prefill selects is
  // expected to follow from it: "cli:a" or "api:" with the configuration's id.
  if (backend == AgentBackendType::cli) c.cliAgentID = QStringLiteral("a");
  else c.apiConfigID = kApiOn;
  // The editing test compares this list after a save, so it must not be empty: an empty list could
  // not show that the tools were carried over.
  c.allowedTools = {QStringLiteral("read_file"), QStringLiteral("git_status")};
  c.triggers = std::move(triggers);
  c.maxIterationsPerRun = 7;
  c.memoryEnabled = false;
  // Switched off on purpose: the editing test expects true after the save, which shows that saving
  // switches the agent on and does not copy the old flag.
  c.isEnabled = false;
  c.createdAt = kCreated;
  return c;
}

}  // namespace

class AgentConfigSheetModelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void optionsListEveryLocalAgentAndTheEnabledApiConfigurations() {
    AgentViewModel agents;
    const QList<Option> options = sampleOptions(agents);
    QStringList ids;
    for (const Option& o : options) ids << o.id;
    // An option id is the backend's prefix followed by the agent's own id. The switched-off local
    // agent "b" is still listed, while the switched-off API configuration is left out.
    QCOMPARE(ids, QStringList({"cli:a", "cli:b", "api:" + uuidText(kApiOn)}));
    // No status entry: the red dot; an entry says installed or not; API always green.
    QCOMPARE(options[0].installed, false);
    QCOMPARE(options[1].installed, true);
    QCOMPARE(options[2].installed, true);
    QCOMPARE(options[0].type, AgentBackendType::cli);
    QCOMPARE(options[0].color, agentColor(local(QStringLiteral("a"))));
    QCOMPARE(options[0].icon, QStringLiteral("cpu"));
    QCOMPARE(options[2].type, AgentBackendType::api);
    QCOMPARE(options[2].icon, QStringLiteral("cloud.fill"));
    QCOMPARE(options[2].name, api(kApiOn, true).displayName());
    QCOMPARE(options[2].color, paletteColor(0.388, 0.4, 0.945));
    QCOMPARE(options[2].id, "api:" + kApiOn.toString(QUuid::WithoutBraces).toUpper());
    // Now "a" has an entry that says not installed. The flag is false as it was without an entry,
    // so the two cases look the same to the sheet.
    agents.setStatuses({{QStringLiteral("a"), status(QStringLiteral("a"), false)}});
    QCOMPARE(AgentConfigSheetModel::agentOptions(agents)[0].installed, false);
    QVERIFY(AgentConfigSheetModel::agentOptions(AgentViewModel()).isEmpty());
  }

  // A name gives way to the automatic one if it is empty or equals the name of some option, not
  // just of the chosen one. Other text counts as typed by the user and stays. The "chosen" column
  // is an index into sampleOptions.
  void choosingAnOptionNamesTheAgent_data() {
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expectedName");
    QTest::newRow("empty, English") << "" << 0 << int(AppLanguage::en) << "Agent a (auto)";
    QTest::newRow("empty, Russian") << "" << 0 << int(AppLanguage::ru) << "Agent a (авто)";
    QTest::newRow("another option's name") << "Agent b" << 0 << int(AppLanguage::en) << "Agent a (auto)";
    QTest::newRow("an API option's name") << api(kApiOn, true).displayName() << 1 << int(AppLanguage::en)
                                          << "Agent b (auto)";
    QTest::newRow("typed name stays") << "My reviewer" << 2 << int(AppLanguage::en) << "My reviewer";
    // Emptiness is tested without trimming here, so two spaces block the automatic name, although
    // the same two spaces would fail the validity check.
    QTest::newRow("blanks are not empty") << "  " << 0 << int(AppLanguage::en) << "  ";
    // The suffix makes the text differ from the plain option name "Agent a", so choosing "b"
    // afterwards does not replace it.
    QTest::newRow("an earlier auto name stays") << "Agent a (auto)" << 1 << int(AppLanguage::ru) << "Agent a (auto)";
  }
  void choosingAnOptionNamesTheAgent() {
    QFETCH(QString, typedName);
    QFETCH(int, chosen);
    QFETCH(int, language);
    QFETCH(QString, expectedName);
    AgentViewModel agents;
    const QList<Option> options = sampleOptions(agents);
    AgentConfigSheetModel model;
    // The name has to be in place before selectOption, which reads it to decide on the automatic
    // name. The model id is set first as well, to show that choosing an option does not clear it.
    model.name = typedName;
    model.modelID = QStringLiteral("kept-model");
    model.selectOption(options[chosen], options, AppLanguage(language));
    QCOMPARE(model.name, expectedName);
    QCOMPARE(model.selectedAgentOption, options[chosen].id);
    QCOMPARE(model.backendType, options[chosen].type);
    QCOMPARE(model.modelID, QStringLiteral("kept-model"));
  }

  void switchingBetweenCliAndApiKeepsOneOfTheTwoIds() {
    AgentViewModel agents;
    const QList<Option> options = sampleOptions(agents);
    AgentConfigSheetModel model;
    model.selectOption(options[1], options, AppLanguage::en);
    QCOMPARE(model.selectedCLIAgentID, std::optional<QString>(QStringLiteral("b")));
    QVERIFY(!model.selectedApiConfigID);
    model.selectOption(options[2], options, AppLanguage::en);
    QCOMPARE(model.backendType, AgentBackendType::api);
    QCOMPARE(model.selectedApiConfigID, std::optional<QUuid>(kApiOn));
    QVERIFY(!model.selectedCLIAgentID);
    // An id whose remainder is no UUID leaves the configuration absent.
    Option broken = options[2];
    // The model still holds kApiOn from the step before, so this shows that a failed parse clears
    // the old id and does not leave it pointing at another configuration.
    broken.id = QStringLiteral("api:not-a-uuid");
    model.selectOption(broken, options, AppLanguage::en);
    QVERIFY(!model.selectedApiConfigID);
  }

  // Spaces and tabs are stripped from name and instruction before the test for emptiness, but line
  // breaks are not. So "\t \t" is refused while "\n" passes. The option only has to be non-empty.
  void validity_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete") << "Reviewer" << "Review" << "cli:a" << true;
    QTest::newRow("name of spaces") << "   " << "Review" << "cli:a" << false;
    QTest::newRow("name of tabs and spaces") << "\t \t" << "Review" << "cli:a" << false;
    QTest::newRow("instruction of spaces") << "Reviewer" << "  " << "cli:a" << false;
    QTest::newRow("instruction of line breaks") << "Reviewer" << "\n\n" << "cli:a" << true;
    QTest::newRow("name of a line break") << "\n" << "Review" << "cli:a" << true;
    QTest::newRow("no option") << "Reviewer" << "Review" << "" << false;
    QTest::newRow("empty") << "" << "" << "" << false;
  }
  void validity() {
    QFETCH(QString, name);
    QFETCH(QString, role);
    QFETCH(QString, option);
    QFETCH(bool, valid);
    AgentConfigSheetModel model;
    model.name = name;
    model.role = role;
    model.selectedAgentOption = option;
    model.modelID = QString();  // the model, interval and path play no part
    // A negative interval does not block the confirm button, because saving raises it: the table
    // for saved configurations expects 60 seconds for -3 minutes.
    model.cronInterval = -5;
    QCOMPARE(model.isValid(), valid);
  }

  void prefillShowsTheAgent_data() {
    QTest::addColumn<QList<AgentTrigger>>("triggers");
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("path");
    const QString apiOption = "api:" + uuidText(kApiOn);
    QTest::newRow("no triggers") << QList<AgentTrigger>() << int(AgentBackendType::cli) << "cli:a"
                                 << int(TriggerType::manual) << 5 << "";
    // Seconds become whole minutes by dropping the rest: 150 / 60 is 2.5, shown as 2.
    QTest::newRow("timer, minutes cut") << QList<AgentTrigger>{AgentTrigger::cron(150, "x")}
                                        << int(AgentBackendType::api) << apiOption << int(TriggerType::cron) << 2 << "";
    // The first trigger alone decides what the form shows. The timer behind it is ignored, so the
    // minutes stay at the default 5 and do not become 1.
    QTest::newRow("file") << QList<AgentTrigger>{AgentTrigger::fileChanged("/tmp/w"), AgentTrigger::cron(60, "1 min")}
                          << int(AgentBackendType::cli) << "cli:a" << int(TriggerType::fileChanged) << 5 << "/tmp/w";
    // The picker has no entry for this kind of trigger and falls back to manual. The editing table
    // covers what happens to the trigger on save.
    QTest::newRow("another agent's success") << QList<AgentTrigger>{AgentTrigger::agentCompleted(kOther)}
                                             << int(AgentBackendType::cli) << "cli:a" << int(TriggerType::manual)
                                             << 5 << "";
    // 1e30 / 60 is far beyond the range of int, and converting such a double is undefined
    // behaviour in C++, so the value must be limited first. The expected result is the largest
    // int.
    QTest::newRow("huge interval") << QList<AgentTrigger>{AgentTrigger::cron(1e30, "x")} << int(AgentBackendType::cli)
                                   << "cli:a" << int(TriggerType::cron) << std::numeric_limits<int>::max() << "";
  }
  void prefillShowsTheAgent() {
    QFETCH(QList<AgentTrigger>, triggers);
    QFETCH(int, backend);
    QFETCH(QString, option);
    QFETCH(int, trigger);
    QFETCH(int, minutes);
    QFETCH(QString, path);
    PersistentAgentConfig agent = edited(triggers, AgentBackendType(backend));
    agent.modelID = QStringLiteral("gpt-x");
    AgentConfigSheetModel model(agent);
    // Constructing the model with an agent leaves the fields blank; prefill fills them. A caller
    // that skips prefill would show an empty form.
    QCOMPARE(model.name, QString());
    model.prefill();
    QCOMPARE(model.name, agent.name);
    QCOMPARE(model.role, agent.role);
    QCOMPARE(model.backendType, agent.backendType);
    QCOMPARE(model.selectedAgentOption, option);
    QCOMPARE(model.modelID, QStringLiteral("gpt-x"));
    QCOMPARE(model.maxIterations, 7);
    QCOMPARE(model.memoryEnabled, false);
    QCOMPARE(int(model.triggerType), trigger);
    QCOMPARE(model.cronInterval, minutes);
    QCOMPARE(model.watchFilePath, path);
    // Create mode has nothing to fill in.
    AgentConfigSheetModel fresh;
    fresh.prefill();
    QCOMPARE(fresh.name, QString());
    QCOMPARE(fresh.cronInterval, 5);
    QCOMPARE(fresh.maxIterations, 25);
  }

  // The "expected" column lists just the keys a row is about, and others in the saved object are
  // not compared. "absentKeys" names keys that must be missing altogether.
  void savedConfiguration_data() {
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QStringList>("absentKeys");
    // In JSON a trigger is an object with a single key that names its kind and holds its values;
    // for manual that inner object is empty.
    const QJsonArray manual{QJsonObject{{"manual", QJsonObject()}}};
    const auto cron = [](double seconds, const QString& label) {
      return QJsonArray{QJsonObject{{"cron", QJsonObject{{"intervalSeconds", seconds}, {"label", label}}}}};
    };
    QTest::newRow("API, empty model: no model key")
        << int(AgentBackendType::api) << "" << int(TriggerType::manual) << 5
        << QJsonObject{{"backendType", "api"}, {"apiConfigID", uuidText(kApiOn)}, {"triggers", manual}}
        << QStringList{"modelID", "cliAgentID"};
    // The leading space is saved with the model id, unlike the name and the instruction, whose
    // leading blanks are removed.
    QTest::newRow("API with a model")
        << int(AgentBackendType::api) << " gpt-x" << int(TriggerType::manual) << 5
        << QJsonObject{{"modelID", " gpt-x"}, {"backendType", "api"}} << QStringList{"cliAgentID"};
    QTest::newRow("CLI: no API keys, even with a model typed")
        << int(AgentBackendType::cli) << "gpt-x" << int(TriggerType::manual) << 5
        << QJsonObject{{"backendType", "cli"}, {"cliAgentID", "a"}} << QStringList{"modelID", "apiConfigID"};
    // Below one minute the timer runs every minute; its label names the
    // interval as typed.
    QTest::newRow("timer of 0 minutes") << int(AgentBackendType::cli) << "" << int(TriggerType::cron) << 0
                                        << QJsonObject{{"triggers", cron(60, "0 min")}} << QStringList();
    // -3 * 60 gives -180 seconds, which is raised to the minimum of 60, while the label keeps "-3
    // min".
    QTest::newRow("timer of -3 minutes") << int(AgentBackendType::cli) << "" << int(TriggerType::cron) << -3
                                         << QJsonObject{{"triggers", cron(60, "-3 min")}} << QStringList();
    QTest::newRow("timer of 5 minutes") << int(AgentBackendType::cli) << "" << int(TriggerType::cron) << 5
                                        << QJsonObject{{"triggers", cron(300, "5 min")}} << QStringList();
    QTest::newRow("file watch, empty path")
        << int(AgentBackendType::cli) << "" << int(TriggerType::fileChanged) << 5
        << QJsonObject{{"triggers", QJsonArray{QJsonObject{{"fileChanged", QJsonObject{{"path", ""}}}}}}}
        << QStringList();
  }
  void savedConfiguration() {
    QFETCH(int, backend);
    QFETCH(QString, modelText);
    QFETCH(int, trigger);
    QFETCH(int, minutes);
    QFETCH(QJsonObject, expected);
    QFETCH(QStringList, absentKeys);
    AgentViewModel agents;
    const QList<Option> options = sampleOptions(agents);
    AgentConfigSheetModel model;
    // Selecting on a new model also fills in the automatic name; the assignment below replaces it.
    model.selectOption(options[backend == int(AgentBackendType::api) ? 2 : 0], options, AppLanguage::en);
    // Blanks go from both ends of the name. In the instruction the two leading spaces go but the
    // final line break stays, giving "Review\n".
    model.name = QStringLiteral(" \tReviewer\t ");
    model.role = QStringLiteral("  Review\n");
    model.modelID = modelText;
    model.triggerType = TriggerType(trigger);
    model.cronInterval = minutes;
    model.maxIterations = 12;
    model.memoryEnabled = false;
    const QUuid fresh = newUuid();
    const QJsonObject json = *model.savedConfig(fresh, kNow).toJson();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
      QVERIFY2(json.value(it.key()) == it.value(), qPrintable(it.key()));
    // Tests the key itself, since an empty or null value under it would also be a difference in
    // the saved file.
    for (const QString& key : absentKeys) QVERIFY2(!json.contains(key), qPrintable(key));
    const PersistentAgentConfig saved = model.savedConfig(fresh, kNow);
    QCOMPARE(saved.id, fresh);
    QCOMPARE(saved.name, QStringLiteral("Reviewer"));
    QCOMPARE(saved.role, QStringLiteral("Review\n"));
    QCOMPARE(saved.maxIterationsPerRun, 12);
    QCOMPARE(saved.memoryEnabled, false);
    QCOMPARE(saved.isEnabled, true);
    QCOMPARE(saved.createdAt, kNow);
    QVERIFY(saved.allowedTools.isEmpty());
  }

  // Editing keeps the id, the creation time, the tools and the triggers
  // after the first; a first trigger that waits for another agent stays
  // while the picker shows what it was filled with.
  void editingKeepsWhatTheFormCannotShow_data() {
    QTest::addColumn<QList<AgentTrigger>>("original");
    QTest::addColumn<std::optional<TriggerType>>("picked");
    QTest::addColumn<QList<AgentTrigger>>("saved");
    const AgentTrigger waits = AgentTrigger::agentCompleted(kApiOff);
    const AgentTrigger hourly = AgentTrigger::cron(3600, "1 h");
    const AgentTrigger file = AgentTrigger::fileChanged("/srv/log");
    QTest::newRow("no triggers") << QList<AgentTrigger>() << std::optional<TriggerType>()
                                 << QList<AgentTrigger>{AgentTrigger::manual()};
    QTest::newRow("waiting trigger untouched") << QList<AgentTrigger>{waits, hourly} << std::optional<TriggerType>()
                                               << QList<AgentTrigger>{waits, hourly};
    // Choosing manual gives the same value that prefill set, so the model cannot tell it from an
    // untouched picker and keeps the waiting trigger.
    QTest::newRow("waiting trigger, picker back on manual")
        << QList<AgentTrigger>{waits} << std::optional<TriggerType>(TriggerType::manual) << QList<AgentTrigger>{waits};
    // Only the first trigger is replaced: 5 minutes become 300 seconds labelled "5 min", and the
    // file trigger behind it stays in place.
    QTest::newRow("waiting trigger replaced by a timer")
        << QList<AgentTrigger>{waits, file} << std::optional<TriggerType>(TriggerType::cron)
        << QList<AgentTrigger>{AgentTrigger::cron(300, "5 min"), file};
    QTest::newRow("file trigger kept as shown") << QList<AgentTrigger>{file, waits} << std::optional<TriggerType>()
                                                << QList<AgentTrigger>{file, waits};
    QTest::newRow("timer becomes manual") << QList<AgentTrigger>{hourly, file}
                                          << std::optional<TriggerType>(TriggerType::manual)
                                          << QList<AgentTrigger>{AgentTrigger::manual(), file};
  }
  void editingKeepsWhatTheFormCannotShow() {
    QFETCH(QList<AgentTrigger>, original);
    QFETCH(std::optional<TriggerType>, picked);
    QFETCH(QList<AgentTrigger>, saved);
    const PersistentAgentConfig agent = edited(original);
    AgentConfigSheetModel model(agent);
    // prefill sets the trigger type too, so the pick below must come after it or it would be
    // overwritten.
    model.prefill();
    QVERIFY(model.isEditing());
    if (picked) {
      model.triggerType = *picked;
      model.cronInterval = 5;
    }
    // The new id and kNow are passed although the agent exists; the checks below show that its own
    // id and creation time win.
    const PersistentAgentConfig config = model.savedConfig(newUuid(), kNow);
    QCOMPARE(config.triggers, saved);
    QCOMPARE(config.id, agent.id);
    QCOMPARE(config.createdAt, kCreated);
    QCOMPARE(config.allowedTools, agent.allowedTools);
    QCOMPARE(config.isEnabled, true);
    QCOMPARE(config.maxIterationsPerRun, 7);
    QCOMPARE(config.cliAgentID, agent.cliAgentID);
  }

  void triggerLabelsInBothLanguages() {
    QStringList english, russian;
    // Labels are collected in the order of allTriggerTypes, so the comparison pins that order as
    // well as the texts.
    for (TriggerType type : AgentConfigSheetModel::allTriggerTypes()) {
      english << AgentConfigSheetModel::triggerLabel(type, AppLanguage::en);
      russian << AgentConfigSheetModel::triggerLabel(type, AppLanguage::ru);
    }
    QCOMPARE(english, QStringList({"Manual", "Timer", "File watch"}));
    QCOMPARE(russian, QStringList({"Ручной", "Таймер", "Файл"}));
  }
};

QTEST_GUILESS_MAIN(AgentConfigSheetModelTest)
#include "tst_agent_config_sheet_model.moc"
