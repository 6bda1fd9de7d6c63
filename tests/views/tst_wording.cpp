// What the player reads: the platform's own word for the machine in every pane, the German
// catalogue in every pane with no text cut short where the English is not, and the install
// script's own messages left in English.
#include "TestEnvironment.h"
#include "ViewHarness.h"

#include "base/Paths.h"
#include "main/SnapshotStates.h"
#include "main/Translations.h"
#include "setup/Installer.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTranslator>
#include <QtTest>

#include <optional>

namespace {

constexpr int timeoutMs = 20000;

// Every pane, and each look of a pane that the snapshot states leave out.
QList<SnapshotState> samples() {
    QList<SnapshotState> all = SnapshotState::all();
    all.append({QStringLiteral("tools, asked"), [](Installer& installer) {
                    installer.setPhase(Phase::needTools());
                    installer.setAskedForTools(true);
                }});
    all.append({QStringLiteral("tools, no request possible"), [](Installer& installer) {
                    installer.setPhase(Phase::needTools());
                    installer.setAskedForTools(true);
                    installer.setToolsRequestUnavailable(true);
                }});
    all.append({QStringLiteral("working, details"), [](Installer& installer) {
                    installer.setPhase(Phase::working());
                    installer.setStep(QStringLiteral("Starting"));
                    installer.setShowDetails(true);
                    installer.appendLog({QStringLiteral("$ disasm32.py OV.EXE")});
                }});
    all.append(
        {QStringLiteral("failed, rebuild with a log"), [](Installer& installer) {
             installer.setNeedsDisc(false);
             installer.setPhase(Phase::failed(
                 Installer::tr("The build stopped (exit %1). Its log has the details.").arg(2)));
             installer.appendLog({QStringLiteral("error: no space left on device")});
         }});
    return all;
}

SnapshotState sampleNamed(const QString& name) {
    for (const SnapshotState& state : samples())
        if (state.name == name) return state;
    return {};
}

// The German catalogue, installed for as long as the object lives.
class German {
  public:
    German() {
        m_loaded = m_translator.load(QStringLiteral(":/i18n/orvanta_de.qm"));
        if (m_loaded) QCoreApplication::installTranslator(&m_translator);
    }
    ~German() { QCoreApplication::removeTranslator(&m_translator); }
    bool loaded() const { return m_loaded; }

  private:
    QTranslator m_translator;
    bool m_loaded = false;
};

// What the player reads in the view: every shown text and every accessible name.
QStringList readable(const ViewHarness& view) {
    QStringList texts;
    for (QQuickItem* item : view.root()->findChildren<QQuickItem*>()) {
        if (!item->isVisible() || !item->window()) continue;
        const QVariant text = item->property("text");
        if (text.isValid()) texts << text.toString();
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item))
            texts << accessible->text(QAccessible::Name);
    }
    return texts;
}

struct Layout {
    QStringList outside;   // texts that reach past the view's content
    QStringList squeezed;  // buttons narrower than their label needs
    QStringList truncated; // texts cut short with an ellipsis
};

Layout layoutOf(const ViewHarness& view) {
    Layout layout;
    QQuickItem* root = view.root();
    const qreal padding = root->property("padding").toReal();
    const QRectF content(padding, 0, root->width() - 2 * padding, root->height());
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        const QVariant text = item->property("text");
        if (!item->isVisible() || !item->window() || !text.isValid() || item->width() <= 0)
            continue;
        const QString name = item->objectName() + " “" + text.toString() + "”";
        const QRectF area = item->mapRectToItem(root, QRectF(0, 0, item->width(), 1));
        if (area.left() < content.left() - 0.5 || area.right() > content.right() + 0.5)
            layout.outside << name;
        if (item->inherits("QQuickAbstractButton") && item->width() < item->implicitWidth() - 0.5)
            layout.squeezed << name;
        if (item->property("truncated").toBool()) layout.truncated << item->objectName();
    }
    return layout;
}

} // namespace

class TestWording : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;

  private slots:
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    void everyPaneNamesThisPlatformsMachine_data();
    void everyPaneNamesThisPlatformsMachine();
    void germanFitsWhereEnglishFits_data();
    void germanFitsWhereEnglishFits();
    void scriptMessagesStayEnglish_data();
    void scriptMessagesStayEnglish();
    void catalogueFollowsTheLanguage_data();
    void catalogueFollowsTheLanguage();
};

void TestWording::everyPaneNamesThisPlatformsMachine_data() {
    QTest::addColumn<QString>("sample");
    QTest::addColumn<bool>("german");
    for (const SnapshotState& state : samples()) {
        QTest::addRow("%s", qPrintable(state.name)) << state.name << false;
        QTest::addRow("%s, German", qPrintable(state.name)) << state.name << true;
    }
}

void TestWording::everyPaneNamesThisPlatformsMachine() {
    QFETCH(QString, sample);
    QFETCH(bool, german);
    std::optional<German> catalogue;
    if (german) QVERIFY(catalogue.emplace().loaded());
    Installer installer;
    sampleNamed(sample).configure(installer);
    ViewHarness view(installer);

    const QStringList texts = readable(view);
    QVERIFY(!texts.isEmpty());
#ifdef Q_OS_MACOS
    const QString foreign = QStringLiteral("computer");
#else
    const QString foreign = QStringLiteral("Mac");
#endif
    for (const QString& text : texts)
        QVERIFY2(!text.contains(foreign, Qt::CaseInsensitive), qPrintable(text));
}

void TestWording::germanFitsWhereEnglishFits_data() {
    QTest::addColumn<QString>("sample");
    for (const SnapshotState& state : samples())
        QTest::addRow("%s", qPrintable(state.name)) << state.name;
}

void TestWording::germanFitsWhereEnglishFits() {
    QFETCH(QString, sample);
    const SnapshotState state = sampleNamed(sample);

    Installer english;
    state.configure(english);
    ViewHarness englishView(english);
    const Layout englishLayout = layoutOf(englishView);
    QVERIFY2(englishLayout.outside.isEmpty(), qPrintable(englishLayout.outside.join('\n')));
    QVERIFY2(englishLayout.squeezed.isEmpty(), qPrintable(englishLayout.squeezed.join('\n')));

    German catalogue;
    QVERIFY(catalogue.loaded());
    Installer german;
    state.configure(german);
    ViewHarness germanView(german);
    const QString title = germanView.text(QStringLiteral("title"));
    QVERIFY2(
        QStringList({"Orvanta", "Orvanta einrichten", "Orvanta wird aktualisiert"}).contains(title),
        qPrintable(title));
    const Layout germanLayout = layoutOf(germanView);
    QVERIFY2(germanLayout.outside.isEmpty(), qPrintable(germanLayout.outside.join('\n')));
    QVERIFY2(germanLayout.squeezed.isEmpty(), qPrintable(germanLayout.squeezed.join('\n')));
    for (const QString& name : germanLayout.truncated)
        QVERIFY2(englishLayout.truncated.contains(name), qPrintable(name));
}

// The script's sentences come from the toolchain and stay as it wrote them; the sentences the
// application makes itself about the script's end are the application's and are translated.
void TestWording::scriptMessagesStayEnglish_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("the script's sentence")
        << QByteArray("echo '@error The patch archive is damaged.'\nexit 1\n")
        << "The patch archive is damaged.";
    QTest::newRow("the application's sentence")
        << QByteArray("exit 3\n")
        << QString::fromUtf8("Das Bauen hat vorzeitig aufgehört (Exit-Code 3). Die Einzelheiten "
                             "stehen im Protokoll.");
}

void TestWording::scriptMessagesStayEnglish() {
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    TestEnvironment::writeExecutable(Paths::python(), "#!/bin/sh\n" + script);
    German catalogue;
    QVERIFY(catalogue.loaded());

    Installer::Settings settings;
    settings.compilerCheck = {QStringLiteral("/usr/bin/true"), {}, {}};
    Installer installer(settings);
    installer.start();
    QTRY_COMPARE_WITH_TIMEOUT(installer.phase().kind(), Phase::Failed, timeoutMs);
    QCOMPARE(installer.phase().message(), message);
}

// The application's catalogue for the language, and Qt's own in the same language, so that the
// standard buttons of its dialogs speak it too; English and languages without a catalogue leave
// both English.
void TestWording::catalogueFollowsTheLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("German") << "de_DE"
                            << "de" << QString::fromUtf8("Abbrechen");
    QTest::newRow("Swiss German") << "de_CH"
                                  << "de" << QString::fromUtf8("Abbrechen");
    QTest::newRow("English") << "en_GB"
                             << ""
                             << "Cancel";
    QTest::newRow("no catalogue") << "fr_FR"
                                  << ""
                                  << "Cancel";
}

void TestWording::catalogueFollowsTheLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    const auto uninstall = qScopeGuard([] {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    });

    QCOMPARE(Translations::install(QLocale(locale)), language);
    QCOMPARE(QCoreApplication::translate("SetupView", "Set up Orvanta"),
             QString::fromUtf8(language.isEmpty() ? "Set up Orvanta" : "Orvanta einrichten"));
    QTEST(QCoreApplication::translate("QPlatformTheme", "Cancel"), "cancel");
}

QTEST_MAIN(TestWording)
#include "tst_wording.moc"
