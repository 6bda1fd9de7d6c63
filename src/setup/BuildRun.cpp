#include "setup/BuildRun.h"

BuildRun::BuildRun(Launch launch, QObject* parent)
    : QObject(parent), m_flow(std::make_shared<BuildReader::Flow>()),
      m_reader(new BuildReader(std::move(launch), m_flow)) {
    m_thread.setObjectName(QStringLiteral("build output"));
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_reader, &BuildReader::linesRead, this, &BuildRun::deliverLines);
    connect(m_reader, &BuildReader::finished, this, &BuildRun::finished);
}

BuildRun::~BuildRun() {
    disconnect(m_reader, nullptr, this, nullptr);
    if (isRunning()) terminate();
    // Lets a reader that waits for the main thread go on; it hands nothing more over. Set after
    // this thread's last use of the reader, which the reader's end reads back (see there).
    m_flow->abandoned = true;
    m_flow->credits.release(BuildReader::Flow::batchesInFlight * 2);
    if (!m_thread.isRunning() && !m_thread.isFinished()) {
        delete m_reader; // never started: it still lives on this thread
        return;
    }
    m_thread.quit();
    m_thread.wait();
    // Signals the reader queued to this object and never delivered go with it now.
    m_flow->readerDone.load(std::memory_order_acquire);
}

// The script starts on this thread, and only then is the reader handed to a thread of its own:
// everything the reader holds is then in place before that thread exists, so nothing needs
// to wait across threads (and the thread's start orders it for every checker).
void BuildRun::start() {
    if (!m_reader->start()) {
        QMetaObject::invokeMethod(
            this, [this, reason = m_reader->errorString()] { emit failedToStart(reason); },
            Qt::QueuedConnection);
        return;
    }
    m_reader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, m_reader, &BuildReader::openLog, Qt::DirectConnection);
    connect(&m_thread, &QThread::started, m_reader, &BuildReader::watchGuard, Qt::DirectConnection);
    m_thread.start();
}

void BuildRun::terminate() {
    m_reader->terminate();
}

// The credit goes back after the batch was applied: until then it counts as in flight.
void BuildRun::deliverLines(const LineBatch& lines) {
    emit linesRead(lines);
    m_flow->credits.release();
}
