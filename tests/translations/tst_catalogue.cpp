// Each translation catalogue is complete and in step with the sources: refreshed from the
// sources as `update_translations` would refresh it, every text has a finished translation with
// the same placeholders, and no text that the sources no longer have is left in it. Strict on the
// Qt the catalogues are kept for (ORV_TOOLS_CLEAN_FOR_QT); see judgeAgainstAdvice for another.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Message {
    QString context;
    QString source;
    QString type;             // the translation's state: empty when finished
    QStringList translations; // one, or one per plural form
};

QList<Message> readCatalogue(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<Message> messages;
    QString context;
    bool plural = false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            messages.append({context, {}, {}, {}});
            plural = xml.attributes().value(QLatin1StringView("numerus")) == u"yes";
        } else if (messages.isEmpty()) {
            continue;
        } else if (xml.name() == u"source") {
            messages.last().source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            messages.last().type = xml.attributes().value(QLatin1StringView("type")).toString();
            // A plural message keeps one text per plural form, in numerusform children.
            if (!plural) messages.last().translations << xml.readElementText();
        } else if (xml.name() == u"numerusform") {
            messages.last().translations << xml.readElementText();
        }
    }
    if (xml.hasError()) *error = xml.errorString();
    return messages;
}

QStringList placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%L?\\d+"));
    QStringList found;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT

  private slots:
    void everyTextIsTranslated_data();
    void everyTextIsTranslated();

  private:
    void judgeAgainstAdvice(const QString& catalogue, const QStringList& faults);
};

void TestCatalogue::everyTextIsTranslated_data() {
    QTest::addColumn<QString>("catalogue");
    const QDir folder(QStringLiteral(ORV_TRANSLATIONS_DIR));
    const QStringList names = folder.entryList({QStringLiteral("orvanta_*.ts")}, QDir::Files);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << folder.filePath(name);
}

void TestCatalogue::everyTextIsTranslated() {
    QFETCH(QString, catalogue);
    QTemporaryDir scratch;
    const QString refreshed = scratch.filePath(QFileInfo(catalogue).fileName());
    QVERIFY(QFile::copy(catalogue, refreshed));

    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(ORV_LUPDATE),
                  {QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("-I") + QStringLiteral(ORV_SOURCE_ROOT),
                   QStringLiteral("@") + QStringLiteral(ORV_TRANSLATED_SOURCES),
                   QStringLiteral("-ts"), refreshed});
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAll().constData());

    QString error;
    const QList<Message> messages = readCatalogue(refreshed, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!messages.isEmpty());
    QStringList faults;
    for (const Message& message : messages) {
        const QString where = message.context + ": “" + message.source + "”";
        if (message.type == u"unfinished")
            faults << where + " has no finished translation";
        else if (!message.type.isEmpty())
            faults << where + " is no longer in the sources (" + message.type + ")";
        for (const QString& translation : message.translations) {
            if (translation.trimmed().isEmpty())
                faults << where + " has an empty translation";
            else if (message.type.isEmpty() &&
                     placeholders(translation) != placeholders(message.source))
                faults << where + " has other placeholders in “" + translation + "”";
        }
        if (message.translations.isEmpty()) faults << where + " has no translation";
    }
    if (QStringLiteral(ORV_TOOLS_QT) != QStringLiteral(ORV_TOOLS_CLEAN_FOR_QT))
        return judgeAgainstAdvice(QFileInfo(catalogue).fileName(), faults);
    QVERIFY2(faults.isEmpty(), qPrintable("\n" + faults.join('\n')));
}

// Another Qt's lupdate reads the sources its own way: what it finds is compared with what that
// version was found to find in catalogues in step with the sources (ORV_LUPDATE_ADVICE, one
// "<catalogue>: <fault>" a line). Without that file the check is skipped and lists what it
// found, to be read and, where it is no fault of the catalogue, recorded there.
void TestCatalogue::judgeAgainstAdvice(const QString& catalogue, const QStringList& faults) {
    QStringList found;
    for (const QString& fault : faults)
        found << catalogue + QStringLiteral(": ") + fault;
    if (found.isEmpty()) return;
    QFile adviceFile(QStringLiteral(ORV_LUPDATE_ADVICE));
    if (!adviceFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qInfo().noquote() << "lupdate of Qt " ORV_TOOLS_QT " finds:\n" + found.join('\n');
        QSKIP("No lupdate advice recorded for Qt " ORV_TOOLS_QT " (" ORV_LUPDATE_ADVICE ")");
    }
    const QStringList advice = QString::fromUtf8(adviceFile.readAll()).split('\n');
    QStringList beyond;
    for (const QString& line : found)
        if (!advice.contains(line)) beyond << line;
    QVERIFY2(beyond.isEmpty(), qPrintable("\n" + beyond.join('\n')));
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
