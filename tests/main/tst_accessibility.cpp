// What a screen reader and a keyboard get from the application, checked as assistive technology
// sees it: through the accessibility bus (AT-SPI), read by a probe that uses the same library a
// screen reader does (atspi_probe.py). This program runs itself on a virtual X display under a
// private session bus of its own (dbus-run-session), with the accessibility bus switched on as
// a screen reader's session has it; there it shows the real setup window in each pane, the play
// flow's two alerts, and runs the staged application from a fresh home with the keyboard alone.
#include "StagedApplication.h"
#include "TestEnvironment.h"
#include "ViewHarness.h"
#include "base/CommandLine.h"
#include "main/PlayFlow.h"
#include "main/SetupWindow.h"
#include "main/SystemDesktop.h"
#include "setup/Installer.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int patience = 30000;
constexpr const char* insideVariable = "ORV_ACCESSIBILITY_BUS";
// Set where a window manager runs on the virtual display.
constexpr const char* managerVariable = "ORV_ACCESSIBILITY_WINDOW_MANAGER";

const QString failure = QStringLiteral("This isn't the ORVDISC.ISO the game needs: it may be another "
                                       "release, or damaged. Choose it again, or download it instead.");

// The probe of one application: a line in, a JSON object out.
class Probe {
  public:
    explicit Probe(qint64 pid) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(ORV_SYSTEM_PYTHON, {"-I", "-B", ORV_PROBE, QString::number(pid)});
        m_process.waitForStarted();
        m_ready = read().value("ready").toBool();
    }
    ~Probe() {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (m_process.waitForFinished(5000)) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool ready() const { return m_ready; }

    // The answer to `command`, while this program's events go on (it answers the probe's
    // questions meanwhile).
    QJsonObject ask(const QByteArray& command) {
        m_process.write(command + '\n');
        return read();
    }

  private:
    // Waits in an event loop of its own rather than in QTest::qWaitFor, whose pauses between
    // rounds would hold up each of the many calls the probe makes to this program meanwhile.
    QJsonObject read() {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (m_process.canReadLine()) loop.quit();
        });
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        timeout.start(patience);
        if (!m_process.canReadLine() && isRunning()) loop.exec();
        if (!m_process.canReadLine()) return {};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    QProcess m_process;
    bool m_ready = false;
};

// One accessible object as the probe reports it.
struct Node {
    int depth = 0;
    QString role;
    QString name;
    QString description;
    QStringList states;
    std::optional<double> value;
    QString text;

    static Node from(const QJsonObject& object) {
        Node node;
        node.depth = object.value("depth").toInt();
        node.role = object.value("role").toString();
        node.name = object.value("name").toString();
        node.description = object.value("description").toString();
        for (const QJsonValue& state : object.value("states").toArray())
            node.states << state.toString();
        if (object.contains("value")) node.value = object.value("value").toDouble();
        node.text = object.value("text").toString();
        return node;
    }

    bool showing() const { return states.contains("showing"); }

    // As the table writes it: the role, the name, the states a screen reader speaks (a
    // control's "disabled" where it is not enabled), the value and the description.
    QString toString(int indent) const {
        static const QStringList spoken = {"is-default", "checkable", "checked", "expandable",
                                           "expanded", "busy", "indeterminate"};
        QString line = QString(indent * 2, ' ') + role + " \"" + name + "\"";
        QStringList shown;
        if (!states.contains("enabled")) shown << "disabled";
        for (const QString& state : states)
            if (spoken.contains(state)) shown << state;
        if (!shown.isEmpty()) line += " [" + shown.join(' ') + "]";
        if (value) line += " = " + QString::number(*value);
        if (!description.isEmpty()) line += " (" + description + ")";
        return line;
    }
};

QList<Node> nodesOf(const QJsonObject& answer) {
    QList<Node> nodes;
    for (const QJsonValue& value : answer.value("tree").toArray())
        nodes << Node::from(value.toObject());
    return nodes;
}

// The shown objects below the application, one line each, those inside a window indented by
// their depth inside it; what is hidden is left out with everything inside it. The elapsed time
// reads "M:SS".
QStringList shownLines(const QList<Node>& nodes) {
    static const QRegularExpression elapsed(QStringLiteral("Elapsed time \\d+:\\d\\d"));
    QStringList lines;
    int hiddenBelow = -1;
    for (const Node& node : nodes) {
        if (node.depth == 0) continue;
        if (hiddenBelow >= 0 && node.depth > hiddenBelow) continue;
        hiddenBelow = node.showing() ? -1 : node.depth;
        if (hiddenBelow >= 0) continue;
        lines << node.toString(qMax(0, node.depth - 2)).replace(elapsed, QStringLiteral("Elapsed time M:SS"));
    }
    return lines;
}

// What a screen reader heard from `probe`'s application since the last call: each event as
// "TYPE ROLE \"NAME\"", the focus as "focus ROLE \"NAME\"".
QStringList heard(Probe& probe) {
    QStringList events;
    for (const QJsonValue& value : probe.ask("events").value("events").toArray()) {
        const QJsonObject event = value.toObject();
        const QString type = event.value("type").toString();
        const bool focus = type.startsWith(u"focus") ||
                           (type.endsWith(u":focused") && event.value("detail").toInt() == 1);
        if (type.endsWith(u":focused") && !focus) continue;
        events << (focus ? u"focus"_s : type) + ' ' + event.value("role").toString() + " \"" +
                      event.value("name").toString() + '"';
    }
    return events;
}

// Where the focus went last, as heard; the events before it are kept in `before`.
QString lastFocus(Probe& probe, QStringList& before) {
    before << heard(probe);
    for (qsizetype index = before.size() - 1; index >= 0; --index)
        if (before.at(index).startsWith(u"focus ")) return before.at(index).mid(6);
    return {};
}

using Configure = std::function<void(Installer&)>;

} // namespace

Q_DECLARE_METATYPE(Configure)

class TestAccessibility : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;
    std::unique_ptr<Probe> m_probe;
    const Installer::Settings m_settings{{"/usr/bin/false", {}, {}}, 50};

    static bool inside() { return qEnvironmentVariableIsSet(insideVariable); }

    QList<Node> tree() { return nodesOf(m_probe->ask("tree")); }

  private slots:
    void initTestCase() {
        if (!inside()) return;
        // As a screen reader's session does: the accessibility bus is switched on.
        QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
        QDBusReply<void> set =
            bus.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
        QVERIFY2(set.isValid(), qPrintable(set.error().message()));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), patience);
        m_probe = std::make_unique<Probe>(QCoreApplication::applicationPid());
        QVERIFY(m_probe->ready());
    }

    // The lines of the window or alert as the probe reads them now, with a line of `expected`
    // that ends in "*" standing for every line that begins as it does.
    QString seen(const QStringList& expected) {
        QStringList lines = shownLines(tree());
        for (qsizetype index = 0; index < qMin(lines.size(), expected.size()); ++index) {
            const QString& line = expected.at(index);
            if (line.endsWith('*') && lines.at(index).startsWith(line.chopped(1)))
                lines[index] = line;
        }
        return lines.join('\n');
    }

    void cleanupTestCase() { m_probe.reset(); }

    void panes_data() {
        QTest::addColumn<Configure>("configure");
        // Below the window's own lines (its name, the icon, the heading, the subtitle).
        QTest::addColumn<QStringList>("pane");
        const QStringList isoRow = {
            u"  panel \"Disc image\" (Not chosen)"_s,
            u"    image \"Missing\""_s,
            u"    label \"Disc image\""_s,
            u"    label \"ORVDISC.ISO, from\""_s,
            u"    link \"Internet Archive\" (https://archive.org/details/orvanta-disc-image)"_s,
            u"    push button \"Choose… Disc image\""_s,
        };
        const QStringList patchRow = {
            u"  panel \"2.0 patch\" (Not chosen)"_s,
            u"    image \"Missing\""_s,
            u"    label \"2.0 patch\""_s,
            u"    label \"orvanta20patch.zip, from\""_s,
            u"    link \"ModDB\" (https://www.moddb.com/games/orvanta/downloads/orvanta-20-patch)"_s,
            u"    push button \"Choose… 2.0 patch\""_s,
        };
        // Build waits for both files.
        const QStringList chooseButtons = {
            u"  push button \"Download Them Instead\""_s,
            u"  push button \"Build Orvanta\" [is-default] (Unavailable)"_s,
        };
        const QString instruction = u"  label \"Choose the two files*"_s;
        const QString toolsNeeded = u"  label \"Building the game needs a C compiler*"_s;

        QTest::newRow("download") << Configure([](Installer&) {}) << QStringList{
            u"  label \"It downloads the game's disc image*"_s,
            u"  push button \"Use Files I Already Have…\""_s,
            u"  push button \"Download and Build\" [is-default]"_s,
        };
        QTest::newRow("choose") << Configure([](Installer& installer) {
            installer.setOwnFiles(true);
        }) << QStringList{instruction} + isoRow + patchRow + chooseButtons;
        QTest::newRow("chosen") << Configure([](Installer& installer) {
            installer.setOwnFiles(true);
            installer.setIso(QUrl::fromLocalFile("/tmp/ORVDISC.ISO"));
        }) << QStringList{instruction,
                          u"  panel \"Disc image\" (ORVDISC.ISO)"_s,
                          u"    image \"Chosen\""_s,
                          u"    label \"Disc image\""_s,
                          u"    label \"ORVDISC.ISO\""_s,
                          u"    push button \"Change… Disc image\""_s} +
                  patchRow + chooseButtons;
        QTest::newRow("tools") << Configure([](Installer& installer) {
            installer.setPhase(Phase::needTools());
        }) << QStringList{toolsNeeded, u"  push button \"Install Build Tools\" [is-default]"_s};
        QTest::newRow("tools asked") << Configure([](Installer& installer) {
            installer.setPhase(Phase::needTools());
            installer.setAskedForTools(true);
        }) << QStringList{toolsNeeded,
                          u"  progress bar \"Installing\""_s,
                          u"  label \"Waiting for the C compiler and build tools*"_s,
                          u"  push button \"Install Build Tools\" [is-default] (Unavailable)"_s};
        QTest::newRow("working") << Configure([](Installer& installer) {
            installer.setPhase(Phase::working());
            installer.setStep("Compiling");
            installer.setStepIndex(3);
            installer.setStepCount(5);
            installer.setFraction(0.4);
            installer.appendLog({"one", "two"});
            installer.setShowDetails(true);
        }) << QStringList{
            u"  label \"Step 3 of 5: Compiling, 40%\""_s,
            u"  label \"Elapsed time M:SS\""_s,
            u"  progress bar \"Build progress 40%\""_s,
            u"  label \"two\""_s,
            u"  check box \"Details\" [checked]"_s,
            u"  list \"Build log\""_s,
            u"    label \"one\""_s,
            u"    label \"two\""_s,
            u"  label \"You can use your computer as normal meanwhile.\""_s,
            u"  push button \"Cancel\""_s,
        };
        QTest::newRow("working busy") << Configure([](Installer& installer) {
            installer.setPhase(Phase::working());
            installer.setStep("Starting");
        }) << QStringList{
            u"  label \"Starting\""_s,
            u"  label \"Elapsed time M:SS\""_s,
            u"  progress bar \"Build progress\""_s,
            u"  check box \"Details\""_s,
            u"  label \"You can use your computer as normal meanwhile.\""_s,
            u"  push button \"Cancel\""_s,
        };
        QTest::newRow("failed") << Configure([](Installer& installer) {
            installer.setPhase(Phase::failed(failure));
            installer.appendLog({"one", "two"});
        }) << QStringList{
            u"  image \"Failed\""_s,
            u"  label \""_s + failure + u"\""_s,
            u"  list \"Build log\""_s,
            u"    label \"one\""_s,
            u"    label \"two\""_s,
            u"  push button \"Show Log\""_s,
            u"  push button \"Back\""_s,
            u"  push button \"Try Again\" [is-default]"_s,
        };
        QTest::newRow("ready") << Configure([](Installer& installer) {
            installer.setPhase(Phase::ready());
        }) << QStringList{
            u"  push button \"Check for Updates…\""_s,
            u"  push button \"Play\" [is-default]"_s,
        };
    }

    // The setup window in each pane, as a screen reader reads it. (Qt 6.4's Qt Quick items
    // report no disabled state, so a disabled button says so in its description, and no value of
    // a progress bar: the name carries the percentage.)
    void panes() {
        if (!inside()) QSKIP("runs under the accessibility bus");
        QFETCH(Configure, configure);
        QFETCH(QStringList, pane);
        Installer installer(m_settings);
        configure(installer);
        SetupWindow window(&installer);
        window.showInFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList expected = QStringList{
            u"frame \"Orvanta\" (Orvanta)"_s,
            u"panel \"\""_s,
            u"  image \"Orvanta\""_s,
            u"  heading \""_s + (installer.phase().kind() == Phase::Ready ? u"Orvanta\""_s
                                                                          : u"Set up Orvanta\""_s),
            u"  label \"*"_s,
        } + pane;
        QTRY_COMPARE_WITH_TIMEOUT(seen(expected), expected.join('\n'), patience);
    }

    void alerts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("crash") << (3 << 8) << u"Orvanta quit unexpectedly"_s;
        QTest::newRow("load failure") << (2 << 8) << u"Orvanta couldn't start"_s;
    }

    // The play flow's alerts, as a screen reader reads them; Escape closes them.
    void alerts() {
        if (!inside()) QSKIP("runs under the accessibility bus");
        QFETCH(int, status);
        QFETCH(QString, message);
        struct AlertDesktop final : Desktop {
            SystemDesktop system;
            int terminations = 0;
            Choice runAlert(const QString& m, const QString& i, bool log) override {
                return system.runAlert(m, i, log);
            }
            void terminate() override { ++terminations; }
            bool errorsGoToTerminal() const override { return false; }
        } desktop;
        PlayFlow flow(desktop);
        const QStringList expected = {
            u"alert \"Orvanta\""_s,
            u"image \"\""_s,
            u"label \""_s + message + u"\""_s,
            u"panel \"\""_s,
            u"  push button \"OK\" [is-default]"_s,
            u"  push button \"Show Log\""_s,
            u"label \"*"_s,
        };
        QString read;
        QTimer::singleShot(0, this, [&] {
            if (!QTest::qWaitFor([&] { return (read = seen(expected)) == expected.join('\n'); },
                                 patience))
                qWarning("The alert did not read as expected");
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        });
        flow.ended(status);
        QCOMPARE(read, expected.join('\n'));
        QCOMPARE(desktop.terminations, 1);
    }

    // A phase change moves the focus to the new pane's message, so that a screen reader speaks
    // it; the build's progress is heard in whole tens of percent through the step's name, not
    // at every change.
    void announcements() {
        if (!inside()) QSKIP("runs under the accessibility bus");
        Installer installer(m_settings);
        installer.setOwnFiles(true);
        SetupWindow window(&installer);
        window.showInFront();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList events;
        QTRY_COMPARE_WITH_TIMEOUT(lastFocus(*m_probe, events),
                                  u"label \"Choose the two files it is built from. Both are free "
                                  "downloads.\""_s, patience);

        installer.setStep("Compiling");
        installer.setStepIndex(1);
        installer.setStepCount(2);
        installer.setFraction(0);
        installer.setPhase(Phase::working());
        QTRY_COMPARE_WITH_TIMEOUT(lastFocus(*m_probe, events), u"label \"Step 1 of 2: Compiling, 0%\""_s,
                                  patience);
        events.clear();
        QQuickItem* bar = window.rootObject()->findChild<QQuickItem*>("progress");
        QVERIFY(bar);
        // The bar moves in whole pixels of its fill: each value shown to within one.
        const qreal pixel = 1 / bar->property("availableWidth").toReal();
        for (int percent = 1; percent <= 100; ++percent) {
            installer.setFraction(percent / 100.0);
            QTRY_VERIFY(qAbs(bar->property("value").toReal() - percent / 100.0) <= pixel);
        }
        QTRY_VERIFY_WITH_TIMEOUT((events << heard(*m_probe)).last().contains(u"100%"), patience);
        QStringList names;
        for (const QString& event : events)
            if (event.startsWith(u"object:property-change:accessible-name label \"Step"))
                names << event.section('"', 1, 1);
        QStringList tens;
        for (int ten = 1; ten <= 10; ++ten)
            tens << QString("Step 1 of 2: Compiling, %1%").arg(ten * 10);
        QCOMPARE(names, tens);

        installer.setPhase(Phase::failed(failure));
        QTRY_COMPARE_WITH_TIMEOUT(lastFocus(*m_probe, events), u"label \""_s + failure + '"', patience);
        installer.setPhase(Phase::ready());
        QTRY_COMPARE_WITH_TIMEOUT(lastFocus(*m_probe, events), u"label \"Ready to play.\""_s, patience);
    }

    // Tab until the focus is on `wanted` (as lastFocus reads it); false if it never gets there.
    static bool tabTo(Probe& probe, const QString& wanted) {
        QStringList events;
        for (int press = 0; press < 12; ++press) {
            const QString before = lastFocus(probe, events);
            probe.ask("key Tab");
            const bool moved =
                QTest::qWaitFor([&] { return lastFocus(probe, events) != before; }, 5000);
            if (moved && lastFocus(probe, events) == wanted) return true;
        }
        qWarning().noquote() << "Tab never reached" << wanted << "\n" << events.join('\n');
        return false;
    }

    // In the open-file dialog: the file's path typed into its name field, confirmed with
    // Return (again, where the first only takes the field's completion), until the focus is
    // back in the setup window on `back`.
    static bool pick(Probe& probe, const QString& path, const QString& back) {
        QStringList events;
        if (!QTest::qWaitFor([&] { return lastFocus(probe, events).startsWith(u"text"); },
                             patience))
            return false;
        probe.ask("key text:" + path.toUtf8());
        for (int press = 0; press < 3; ++press) {
            probe.ask("key Return");
            if (QTest::qWaitFor([&] { return lastFocus(probe, events) == back; }, 5000))
                return true;
        }
        qWarning().noquote() << "The dialog did not give the focus back to" << back << "\n"
                             << events.join('\n');
        return false;
    }

    // From a fresh home to the built game with the keyboard alone, as a screen reader's user
    // does it: the staged application with the shipped toolchain and its sample files, each
    // key sent through the accessibility bus's key synthesis, each move checked by where the
    // focus went.
    void keyboardOnlyBuild() {
        if (!inside()) QSKIP("runs under the accessibility bus");
        if (!qEnvironmentVariableIsSet(managerVariable))
            QSKIP("needs a window manager (openbox) to hand windows the keyboard");
        const QString home = m_environment.root() + "/keyboard-home";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORV_HOME", home);
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", insideVariable})
            environment.remove(variable);
        environment.insert("LANG", "C.UTF-8");
        QProcess application;
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.start(StagedApplication::executableIn(ORV_STAGE), {});
        QVERIFY(application.waitForStarted());
        const auto stop = qScopeGuard([&] {
            application.kill();
            application.waitForFinished(5000);
        });
        Probe probe(application.processId());
        QVERIFY(probe.ready());
        const QString samples = StagedApplication::resourcesIn(ORV_STAGE) + "/samples/";

        // Once the compiler check has found the tools, the download pane.
        QStringList read;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (read = shownLines(nodesOf(probe.ask("tree"))))
                .contains(u"  push button \"Use Files I Already Have…\""_s),
            qPrintable(read.join('\n') + application.readAll()), patience);
        QStringList events;
        QVERIFY(tabTo(probe, u"push button \"Use Files I Already Have…\""_s));
        probe.ask("key space");
        QTRY_VERIFY_WITH_TIMEOUT(
            lastFocus(probe, events).startsWith(u"label \"Choose the two files"), patience);
        QVERIFY(tabTo(probe, u"push button \"Choose… Disc image\""_s));
        probe.ask("key Return");
        QVERIFY(pick(probe, samples + "ORVDISC.ISO", u"push button \"Change… Disc image\""_s));
        QVERIFY(tabTo(probe, u"push button \"Choose… 2.0 patch\""_s));
        probe.ask("key Return");
        QVERIFY(pick(probe, samples + "orvanta20patch.zip",
                     u"push button \"Change… 2.0 patch\""_s));
        QVERIFY(tabTo(probe, u"push button \"Build Orvanta\""_s));
        probe.ask("key Return");
        // The sample builds in a fraction of a second: the step line's turn ("Starting" until
        // the first step is named) is looked for in what was heard once the ready pane has the
        // focus.
        QTRY_VERIFY_WITH_TIMEOUT(lastFocus(probe, events).startsWith(u"label \"Ready to play."),
                                 2 * patience);
        QVERIFY2(events.indexOf(QRegularExpression(u"focus label \"(Starting|Step \\d).*"_s)) >= 0,
                 qPrintable(events.filter(QRegularExpression(u"^focus "_s)).join('\n')));
        QVERIFY(tabTo(probe, u"push button \"Play\""_s));
        QVERIFY2(application.state() == QProcess::Running, application.readAll().constData());
    }

    // This program once more, on a virtual display under a session bus of its own.
    void underTheAccessibilityBus() {
        if (inside()) QSKIP("runs under the accessibility bus already");
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString session = QStandardPaths::findExecutable("dbus-run-session");
        if (xvfb.isEmpty() || session.isEmpty()) QSKIP("needs Xvfb and dbus-run-session");
        if (!QFile::exists("/usr/share/dbus-1/services/org.a11y.Bus.service"))
            QSKIP("needs the accessibility bus (at-spi2-core)");
        if (QProcess::execute(ORV_SYSTEM_PYTHON, {"-I", "-B", "-c", "import gi; "
                                                  "gi.require_version('Atspi', '2.0')"}) != 0)
            QSKIP("needs Python's AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)");

        const auto stop = [](QProcess& process) {
            process.kill();
            process.waitForFinished(5000);
        };
        QProcess display;
        display.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp", "-noreset"});
        const auto stopDisplay = qScopeGuard([&] { stop(display); });
        QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 10000);
        const QString name = ":" + QString::fromLatin1(display.readLine()).trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess manager;
        const auto stopManager = qScopeGuard([&] { stop(manager); });
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (!openbox.isEmpty()) {
            const QString ready = m_environment.root() + "/window manager ready";
            manager.setProcessEnvironment(environment);
            manager.start(openbox, {"--sm-disable", "--startup", "touch '" + ready + "'"});
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 10000);
            environment.insert(managerVariable, "1");
        }
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert(insideVariable, "1");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("AT_SPI_BUS_ADDRESS");
        environment.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        environment.remove("NO_AT_BRIDGE");
        if (environment.contains("ASAN_OPTIONS"))
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(session, QStringList{"--", QCoreApplication::applicationFilePath()} +
                               QCoreApplication::arguments().mid(1));
        const auto stopRun = qScopeGuard([&] { stop(run); });
        QVERIFY(run.waitForFinished(10 * patience));
        const QByteArray output = run.readAll();
        qInfo().noquote() << output;
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 output.constData());
    }
};

int main(int argc, char** argv) {
    CommandLine::store(argc, argv);
    QApplication app(argc, argv);
    // Qt 6.4 reports every change of a Qt Quick progress bar's value, which it cannot expose.
    QLoggingCategory::setFilterRules(u"qt.accessibility.atspi.warning=false"_s);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
