#include "main/RunMode.h"

#include <QTest>

// The run mode from the environment, and whether the process turns itself into a regular
// application first: only to play the game.
class TestRunMode : public QObject {
    Q_OBJECT

  private slots:
    void modeAndStart_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<RunMode>("mode");
        QTest::addColumn<bool>("regular");
        QTest::newRow("nothing set: the launcher, an accessory until its window shows")
            << QStringList{} << RunMode::Application << false;
        QTest::newRow("ORV_PLAY: the game, a regular application")
            << QStringList{"ORV_PLAY=1"} << RunMode::Play << true;
        QTest::newRow("ORV_PLAY empty still plays")
            << QStringList{"ORV_PLAY="} << RunMode::Play << true;
        QTest::newRow("ORV_SNAPSHOT: pictures, no Dock icon")
            << QStringList{"ORV_SNAPSHOT=/tmp/shots"} << RunMode::Snapshot << false;
        QTest::newRow("both: the game, and no pictures")
            << QStringList{"ORV_SNAPSHOT=/tmp/shots", "ORV_PLAY="} << RunMode::Play << true;
        QTest::newRow("the launch presets choose no mode")
            << QStringList{"ORV_PLAY_NOW=", "ORV_BUILD_NOW=1"} << RunMode::Application << false;
    }

    void modeAndStart() {
        QFETCH(QStringList, variables);
        QFETCH(RunMode, mode);
        QFETCH(bool, regular);
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        QCOMPARE(runModeOf(environment), mode);
        QCOMPARE(startsRegular(mode), regular);
    }
};

QTEST_GUILESS_MAIN(TestRunMode)
#include "tst_runmode.moc"
