// The execution profile's stored values and titles, and the pipeline records.
#include "model/execution_profile.h"
#include "model/pipeline.h"

#include <QJsonArray>
#include <QTest>

using namespace korvantis;

// Needs no fixture: each test builds its values in place, so the two can run alone or in either
// order.
class ExecutionProfilePipelineTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void profileValuesAndTitles() {
    QCOMPARE(executionProfileRawValue(ExecutionProfile::development), QStringLiteral("development"));
    QCOMPARE(executionProfileFromRawValue(QStringLiteral("production")), ExecutionProfile::production);
    // Matching is exact: another letter case or a short form gives no value instead of falling
    // back to a default.
    QCOMPARE(executionProfileFromRawValue(QStringLiteral("Production")), std::nullopt);
    QCOMPARE(executionProfileFromRawValue(QStringLiteral("prod")), std::nullopt);
    QCOMPARE(executionProfileTitle(ExecutionProfile::development, AppLanguage::en), QStringLiteral("DEV"));
    QCOMPARE(executionProfileTitle(ExecutionProfile::development, AppLanguage::ru), QStringLiteral("Разработка"));
    QCOMPARE(executionProfileTitle(ExecutionProfile::production, AppLanguage::en), QStringLiteral("PROD"));
    QCOMPARE(executionProfileTitle(ExecutionProfile::production, AppLanguage::ru), QStringLiteral("Продакшн"));
    // Lists are compared element by element, so the order counts as well: development first.
    QCOMPARE(allExecutionProfiles(),
             (QList<ExecutionProfile>{ExecutionProfile::development, ExecutionProfile::production}));
  }

  void pipelineRoundTripAndRequiredKeys() {
    Pipeline p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("Ревью");
    // One step has a template, with its placeholder kept as plain text, and the other a null
    // string. Qt compares null and empty strings as equal, so either may come back.
    p.steps = {{QUuid::createUuid(), LocalAgent::builtInAgents().first(), QStringLiteral("Проверь {task}")},
               {QUuid::createUuid(), LocalAgent::builtInAgents().last(), QString()}};
    const auto back = Pipeline::fromJson(p.toJson());
    QVERIFY(back);
    QVERIFY(*back == p);

    QJsonObject step = p.steps[0].toJson();
    // An empty template was accepted above, but an absent key is refused.
    step.remove(QStringLiteral("promptTemplate"));
    QVERIFY(!PipelineStep::fromJson(step));
    QJsonObject pipeline = p.toJson();
    QJsonArray steps{step};
    // One bad step rejects the whole pipeline; it isn't dropped from the list.
    pipeline.insert(QStringLiteral("steps"), steps);
    QVERIFY(!Pipeline::fromJson(pipeline));
    // Takes the bad step away along with the key, so this refusal comes from the missing list
    // alone.
    pipeline.remove(QStringLiteral("steps"));
    QVERIFY(!Pipeline::fromJson(pipeline));
  }
};

QTEST_GUILESS_MAIN(ExecutionProfilePipelineTest)
#include "tst_execution_profile_pipeline.moc"
