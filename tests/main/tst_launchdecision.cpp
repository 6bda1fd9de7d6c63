/*
 * Runs LaunchDecision::decide on two tables of launches and compares the plan it returns with the
 * one each row expects. A row's facts are packed into a LaunchFacts, with the environment built
 * from the row's own assignments. The compiler check goes in as a callback, so the first table can
 * also count how often it is asked for. The second table keeps the launch at "not built, disc
 * needed, compiler there" and varies the environment and current folder, to pin down which files
 * are taken over and how their paths are resolved.
 */
#include "TestEnvironment.h"
#include "main/LaunchDecision.h"
#include "process/NativePath.h"

#include <QTest>

using Action = LaunchPlan::Action;

namespace {

Status status(bool ready, bool needsDisc) {
    return Status{ready, {}, needsDisc};
}

// Starts empty instead of from the system's environment, so a switch set on the developer's
// machine cannot reach a row. The split is at the first '=', so a value may hold more of them, and
// "ORV_PLAY_NOW=" gives a variable that is set but empty. Without any '=' the whole text would
// become both name and value.
QProcessEnvironment environment(const QStringList& assignments) {
    QProcessEnvironment result;
    for (const QString& assignment : assignments) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        result.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return result;
}

} // namespace

class TestLaunchDecision : public QObject {
    Q_OBJECT

    TestEnvironment m_env;

  private slots:
    // Every launch is one row: what is known at launch, and what the application then does.
    void decide_data() {
        // QFETCH in decide() finds a column by its name and needs the same type, so both lists
        // must change together. Rows stream their values in the order of these lines.
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<bool>("library");
        QTest::addColumn<bool>("gameFolder");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("compiler");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("needsDisc");
        QTest::addColumn<Action>("action");
        // 0 in every row whose plan is ready and 1 in every other: a launch with a built game must
        // not run the compiler check, and one without asks exactly once.
        QTest::addColumn<int>("compilerCalls");

        // An empty optional means that no status is known. In those rows the library column
        // decides whether the game is ready, and gameFolder whether a rebuild can do without the
        // disc.
        const std::optional<Status> none;
        const QStringList noEnv, noArgs;
        const QStringList isoAndPatch{"ORV_ISO=/d/ORVDISC.ISO", "ORV_PATCH=/d/orvanta20patch.zip"};
        // clang-format off
        QTest::newRow("built, no switches: ready pane waits")
            << std::optional(status(true, false)) << false << false << noEnv << noArgs << true << true << false << Action::Wait << 0;
        QTest::newRow("built, ORV_PLAY_NOW: plays")
            << std::optional(status(true, false)) << false << false << QStringList{"ORV_PLAY_NOW=1"} << noArgs << true << true << false << Action::Play << 0;
        // An empty value counts as set. The status also reports a disc as needed, yet the plan
        // must not, because a ready game needs none.
        QTest::newRow("built, ORV_PLAY_NOW empty: plays")
            << std::optional(status(true, true)) << false << false << QStringList{"ORV_PLAY_NOW="} << noArgs << true << true << false << Action::Play << 0;
        // "--setup" turns ready off although the status says built. With no disc needed there is
        // nothing to ask for, so the build starts without any switch.
        QTest::newRow("built, --setup, no disc needed: rebuilds")
            << std::optional(status(true, false)) << true << true << noEnv << QStringList{"--setup"} << true << false << false << Action::Build << 1;
        QTest::newRow("built, --setup among other arguments")
            << std::optional(status(true, true)) << true << true << noEnv << QStringList{"-x", "--setup", "y"} << true << false << true << Action::Wait << 1;
        // Play needs a ready game, and "--setup" has just taken that away. ORV_PLAY_NOW does not
        // count as an order to build either, so the plan waits for the disc.
        QTest::newRow("built, --setup with ORV_PLAY_NOW: no play")
            << std::optional(status(true, true)) << true << true << QStringList{"ORV_PLAY_NOW="} << QStringList{"--setup"} << true << false << true << Action::Wait << 1;
        // The argument must match whole and in the same case; neither of these two does, so the
        // game stays ready.
        QTest::newRow("built, an argument that only contains --setup")
            << std::optional(status(true, false)) << false << false << noEnv << QStringList{"--setup=1", "--SETUP"} << true << true << false << Action::Wait << 0;
        // The compiler is missing here, but a ready game never gets as far as asking, hence Wait
        // with 0 calls instead of NeedTools.
        QTest::newRow("built, ORV_BUILD_NOW ignored")
            << std::optional(status(true, true)) << false << false << QStringList{"ORV_BUILD_NOW=1"} << noArgs << false << true << false << Action::Wait << 0;
        // Both preset files are there and would start a build, so this row shows that missing
        // tools are decided first.
        QTest::newRow("not built, tools missing")
            << std::optional(status(false, true)) << false << false << isoAndPatch << noArgs << false << false << true << Action::NeedTools << 1;
        QTest::newRow("not built, tools missing, ORV_BUILD_NOW")
            << std::optional(status(false, false)) << false << false << QStringList{"ORV_BUILD_NOW="} << noArgs << false << false << false << Action::NeedTools << 1;
        QTest::newRow("not built, disc not needed: rebuilds from disk")
            << std::optional(status(false, false)) << false << false << noEnv << noArgs << true << false << false << Action::Build << 1;
        QTest::newRow("not built, disc needed, preset files: builds")
            << std::optional(status(false, true)) << false << false << isoAndPatch << noArgs << true << false << true << Action::Build << 1;
        QTest::newRow("not built, disc needed, only ORV_ISO: waits")
            << std::optional(status(false, true)) << false << false << QStringList{"ORV_ISO=/d/x.iso"} << noArgs << true << false << true << Action::Wait << 1;
        QTest::newRow("not built, disc needed, only ORV_PATCH: waits")
            << std::optional(status(false, true)) << false << false << QStringList{"ORV_PATCH=/d/p.zip"} << noArgs << true << false << true << Action::Wait << 1;
        QTest::newRow("not built, disc needed, ORV_BUILD_NOW empty: builds")
            << std::optional(status(false, true)) << false << false << QStringList{"ORV_BUILD_NOW="} << noArgs << true << false << true << Action::Build << 1;
        // Both disk columns are true but must have no effect: a status is present, and it alone
        // says not built and disc needed.
        QTest::newRow("not built, disc needed, nothing preset: choose")
            << std::optional(status(false, true)) << true << true << noEnv << noArgs << true << false << true << Action::Wait << 1;
        QTest::newRow("status wins over a library on disk")
            << std::optional(status(false, true)) << true << false << noEnv << noArgs << true << false << true << Action::Wait << 1;
        QTest::newRow("no status, library there: ready")
            << none << true << false << noEnv << noArgs << false << true << false << Action::Wait << 0;
        // The value is not read as a number or a flag: "0" plays just as "1" does.
        QTest::newRow("no status, library there, ORV_PLAY_NOW: plays")
            << none << true << true << QStringList{"ORV_PLAY_NOW=0"} << noArgs << false << true << false << Action::Play << 0;
        QTest::newRow("no status, library there, --setup, game folder there: rebuilds")
            << none << true << true << noEnv << QStringList{"--setup"} << true << false << false << Action::Build << 1;
        QTest::newRow("no status, nothing on disk: choose")
            << none << false << false << noEnv << noArgs << true << false << true << Action::Wait << 1;
        QTest::newRow("no status, nothing on disk, ORV_BUILD_NOW: builds")
            << none << false << false << QStringList{"ORV_BUILD_NOW=yes"} << noArgs << true << false << true << Action::Build << 1;
        // The game folder makes the disc unnecessary, so this builds without ORV_BUILD_NOW, unlike
        // the row with nothing on disk, which waits.
        QTest::newRow("no status, game folder only: rebuilds from disk")
            << none << false << true << noEnv << noArgs << true << false << false << Action::Build << 1;
        QTest::newRow("no status, nothing on disk, tools missing")
            << none << false << false << QStringList{"ORV_BUILD_NOW="} << noArgs << false << false << true << Action::NeedTools << 1;
        // clang-format on
    }

    void decide() {
        QFETCH(std::optional<Status>, status);
        QFETCH(bool, library);
        QFETCH(bool, gameFolder);
        QFETCH(QStringList, env);
        QFETCH(QStringList, arguments);
        QFETCH(bool, compiler);
        QFETCH(bool, ready);
        QFETCH(bool, needsDisc);
        QFETCH(Action, action);
        QFETCH(int, compilerCalls);

        int calls = 0;
        // The callback counts through a reference to the local, so calls is compared after
        // decide() has returned. The members are filled by position, and the current folder is
        // left out because this table has no relative paths.
        LaunchFacts facts{status, library, gameFolder, environment(env), arguments, [&] {
                              ++calls;
                              return compiler;
                          }};
        const LaunchPlan plan = LaunchDecision::decide(facts);
        QCOMPARE(plan.ready, ready);
        QCOMPARE(plan.needsDisc, needsDisc);
        QCOMPARE(plan.action, action);
        QCOMPARE(calls, compilerCalls);
    }

    void presetFiles_data() {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("currentFolder");
        // An empty iso or patch in a row means that the plan must hold no such file at all, not an
        // empty path.
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("patch");
        QTest::addColumn<bool>("playAfterBuild");

        const QString folder = QStringLiteral("/work dir/x");
        QTest::newRow("both absolute")
            << QStringList{"ORV_ISO=/a/ORVDISC.ISO", "ORV_PATCH=/b/p.zip"} << folder
            << "/a/ORVDISC.ISO"
            << "/b/p.zip" << false;
        // "../p.zip" against "/work dir/x" climbs one level and gives "/work dir/p.zip". Nothing
        // is built yet, so ORV_PLAY_NOW, even empty, shows up as playAfterBuild.
        QTest::newRow("relative to the current folder")
            << QStringList{"ORV_ISO=in/ORVDISC.ISO", "ORV_PATCH=../p.zip", "ORV_PLAY_NOW="}
            << folder << "/work dir/x/in/ORVDISC.ISO"
            << "/work dir/p.zip" << true;
        // Read as URL text, '#' and '?' would cut the path short and "%20" would turn into a
        // space. The paths must therefore enter the URL as local files.
        QTest::newRow("spaces and unusual characters kept")
            << QStringList{"ORV_ISO=/a b/#disc?.iso", "ORV_PATCH=/c/%20.zip"} << folder
            << "/a b/#disc?.iso"
            << "/c/%20.zip" << false;
        // Bytes that are not UTF-8, held as NativePath holds them, in the files and the folder.
        const QString cafe = NativePath::decode("caf\xe9");
        const QString odd = NativePath::decode("\xff\xfe");
        QTest::newRow("non-UTF-8 names and current folder kept")
            << QStringList{"ORV_ISO=" + cafe + ".iso", "ORV_PATCH=/p/" + odd + ".zip"} << "/" + odd
            << "/" + odd + "/" + cafe + ".iso"
            << "/p/" + odd + ".zip" << false;
        // The two files count only as a pair: with one missing, the plan drops the other as well.
        QTest::newRow("only ORV_ISO")
            << QStringList{"ORV_ISO=/a/x.iso"} << folder << QString() << QString() << false;
        QTest::newRow("only ORV_PATCH")
            << QStringList{"ORV_PATCH=/a/p.zip"} << folder << QString() << QString() << false;
    }

    void presetFiles() {
        QFETCH(QStringList, env);
        QFETCH(QString, currentFolder);
        QFETCH(QString, iso);
        QFETCH(QString, patch);
        QFETCH(bool, playAfterBuild);

        LaunchFacts facts{Status{false, {}, true}, false,        false, environment(env), {},
                          [] { return true; },     currentFolder};
        const LaunchPlan plan = LaunchDecision::decide(facts);
        // A mismatch ends the test here, so the guarded comparisons below cannot silently skip a
        // path that the row expects.
        QCOMPARE(plan.iso.has_value(), !iso.isEmpty());
        QCOMPARE(plan.patch.has_value(), !patch.isEmpty());
        if (plan.iso) QCOMPARE(plan.iso->toLocalFile(), iso);
        if (plan.patch) QCOMPARE(plan.patch->toLocalFile(), patch);
        QCOMPARE(plan.playAfterBuild, playAfterBuild);
    }
};

QTEST_GUILESS_MAIN(TestLaunchDecision)
#include "tst_launchdecision.moc"
