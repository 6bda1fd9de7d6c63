#include "main/CommandLineHelp.h"

#include "base/Paths.h"
#include "main/Translations.h"
#include "platform/Bundle.h"

#include <QList>
#include <QStringList>

#include <cstdio>

namespace {

constexpr qsizetype lineWidth = 79;
constexpr qsizetype descriptionColumn = 24;

struct Entry {
    QString name;
    QString description;
};

// `text` broken at its spaces into lines that end by lineWidth where the words allow, the
// first starting at `column` (already filled by the caller), the others indented by `indent`.
QString wrapped(const QString& text, qsizetype column, qsizetype indent) {
    QString result;
    qsizetype position = column;
    bool lineEmpty = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lineEmpty && position + 1 + word.size() > lineWidth) {
            result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            position = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            result += QLatin1Char(' ');
            ++position;
        }
        result += word;
        position += word.size();
        lineEmpty = false;
    }
    return result + QLatin1Char('\n');
}

// "  name    description", the description on a line of its own when the name is too long.
QString entryLines(const Entry& entry) {
    QString lines = QStringLiteral("  ") + entry.name;
    if (lines.size() < descriptionColumn - 1)
        lines = lines.leftJustified(descriptionColumn);
    else
        lines += QLatin1Char('\n') + QString(descriptionColumn, QLatin1Char(' '));
    return lines + wrapped(entry.description, descriptionColumn, descriptionColumn);
}

QString section(const QString& heading, const QList<Entry>& entries) {
    QString text = heading + QLatin1Char('\n');
    for (const Entry& entry : entries)
        text += entryLines(entry);
    return text;
}

} // namespace

CommandLineHelp::Request CommandLineHelp::request(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help") return Request::Help;
        if (arguments[i] == "--version") return Request::Version;
    }
    return Request::None;
}

int CommandLineHelp::answer(int& argc, char** argv, Request request) {
    QCoreApplication application(argc, argv);
    Translations::install();
    const QByteArray text = (request == Request::Help ? help() : version()).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // A help that could not be written (a full disk, a closed pipe) is a failure.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

QString CommandLineHelp::help() {
    const QString folder = tr("FOLDER");
    const QList<Entry> options{
        {QStringLiteral("--setup"), tr("set the game up again even when it is built")},
        {QStringLiteral("--help"), tr("show this help and exit")},
        {QStringLiteral("--version"), tr("show the version and exit")},
    };
    const QList<Entry> environment{
        {QStringLiteral("ORV_PLAY"), tr("play mode: run the built game in this process")},
        {QStringLiteral("ORV_SNAPSHOT=") + folder,
         tr("snapshot mode: draw the setup window's panes as PNG pictures into %1").arg(folder)},
        {QStringLiteral("ORV_HOME=") + folder,
         tr("where the game is built and kept (default: %1)").arg(Bundle::defaultHomeFolder())},
        {QStringLiteral("ORV_ISO, ORV_PATCH"),
         tr("preset the disc image and the patch archive (both, or neither)")},
        {QStringLiteral("ORV_BUILD_NOW"),
         tr("start the build at launch, downloading the game's files if none are preset")},
        {QStringLiteral("ORV_PLAY_NOW"),
         tr("start the game at launch when it is built, and after a build that ends well")},
    };
    return tr("Usage: %1 [--setup] [GAME ARGUMENT]...").arg(QCoreApplication::applicationName()) +
           QLatin1Char('\n') +
           wrapped(tr("Builds the game Orvanta from your own disc image and patch, shows the "
                      "build as it goes, and plays the game."),
                   0, 0) +
           QLatin1Char('\n') + section(tr("Options:"), options) + QLatin1Char('\n') +
           wrapped(tr("Every other argument is the game's: it is passed on to the game when it "
                      "starts."),
                   0, 0) +
           QLatin1Char('\n') + section(tr("Run modes and environment:"), environment) +
           QLatin1Char('\n') +
           wrapped(tr("The logs are in %1: install.log for the latest build, orv.log and "
                      "orv.1.log for the latest two runs of the game.")
                       .arg(Paths::logs()),
                   0, 0);
}

QString CommandLineHelp::version() {
    return QStringLiteral("Orvanta " ORV_VERSION "\n");
}
