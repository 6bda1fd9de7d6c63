#include "setup/BuildRun.h"

#include <csignal>

BuildRun::BuildRun(Launch launch, QObject* parent)
    : QObject(parent), m_flow(std::make_shared<BuildReader::Flow>()),
      m_reader(new BuildReader(std::move(launch), m_flow)) {
    m_thread.setObjectName(QStringLiteral("build output"));
    m_reader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_reader, &BuildReader::linesRead, this, &BuildRun::deliverLines);
    connect(m_reader, &BuildReader::finished, this, &BuildRun::finished);
    m_thread.start();
}

BuildRun::~BuildRun() {
    disconnect(m_reader, nullptr, this, nullptr);
    // Lets a reader that waits for the main thread go on; it hands nothing more over.
    m_flow->abandoned = true;
    m_flow->credits.release(BuildReader::Flow::batchesInFlight * 2);
    if (isRunning()) terminate();
    m_thread.quit();
    m_thread.wait();
}

void BuildRun::start() {
    bool started = false;
    QString reason;
    QMetaObject::invokeMethod(
        m_reader,
        [&] {
            started = m_reader->start();
            reason = m_reader->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (started) return;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit failedToStart(reason); }, Qt::QueuedConnection);
}

void BuildRun::terminate() {
    m_reader->signalGroup(SIGTERM);
}

// The credit goes back after the batch was applied: until then it counts as in flight.
void BuildRun::deliverLines(const LineBatch& lines) {
    emit linesRead(lines);
    m_flow->credits.release();
}
