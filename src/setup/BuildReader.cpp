#include "setup/BuildReader.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int pipeSize = 1 << 20;

// The system's description of why the program could not run, without the name of the call
// that failed ("execvp: Permission denied" becomes "Permission denied").
QString startError(const QString& error) {
    static const QRegularExpression callPrefix(QStringLiteral("^exec\\w*: "));
    QString description = error;
    return description.remove(callPrefix);
}

} // namespace

BuildReader::BuildReader(Launch launch, std::shared_ptr<Flow> flow)
    : m_launch(std::move(launch)), m_flow(std::move(flow)) {}

// Runs on the reader's thread as that thread ends. A script still running then (its run was
// abandoned) is killed and reaped by the process object.
BuildReader::~BuildReader() {
    delete m_process;
    m_flow->running = false;
}

bool BuildReader::start() {
    openLog();
    m_process = new QProcess(this);
    m_process->setProgram(m_launch.program);
    m_process->setArguments(m_launch.arguments);
    m_process->setProcessEnvironment(m_launch.environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
    // A group of its own from the first instruction, so that a signal to the group reaches the
    // script even before it has made itself a group leader, and everything it starts.
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0);
#ifdef F_SETPIPE_SZ
        // A larger pipe means fewer, larger chunks for a loud script; refused sizes change nothing.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipeSize);
#endif
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &BuildReader::readOutput);
    connect(m_process, &QProcess::finished, this, &BuildReader::handleFinished);
    m_flow->running = true;
    m_process->start();
    if (!m_process->waitForStarted(-1)) {
        m_flow->running = false;
        m_errorString = startError(m_process->errorString());
        m_log.close();
        return false;
    }
    m_processId = m_process->processId();
    return true;
}

// A new, empty file replaces the earlier log (a still running earlier build keeps writing to
// its own, unlinked file). A log that cannot be made leaves the build without one.
void BuildReader::openLog() {
    QDir().mkpath(QFileInfo(m_launch.logPath).absolutePath());
    QFile::remove(m_launch.logPath);
    m_log.setFileName(m_launch.logPath);
    m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void BuildReader::readOutput() {
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (chunk.isEmpty()) return;
    if (m_log.isOpen()) m_log.write(chunk);
    handOn(m_splitter.feed(chunk));
}

void BuildReader::handOn(const QString& lines) {
    if (lines.isEmpty() || m_flow->abandoned) return;
    m_flow->credits.acquire();
    if (m_flow->abandoned) return;
    emit linesRead(lines);
}

// The process object has read what was left in the pipe before reporting the exit; it does not
// wait for the end of the output, which a process started by the script may hold open.
void BuildReader::handleFinished(int exitCode, QProcess::ExitStatus /*exitStatus*/) {
    readOutput();
    m_log.close();
    m_flow->running = false;
    emit finished(exitCode);
}
