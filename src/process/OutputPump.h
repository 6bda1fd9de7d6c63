#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

class ExitWatch;
class QIODevice;
class QSocketNotifier;
class QTimer;
class Spawn;

// Runs one child with its standard output on a pipe and pumps that output: reads it in chunks,
// copies each read to a file where one is given and hands each chunk on to a sink; when the
// child has ended it takes what the child left in the pipe (at most what a full pipe holds,
// without waiting for the end of the output, which a process the child started may hold open),
// hands the last chunk on and then reports the end, once.
//
// The pump lives on one thread: the one whose event loop runs it (it may be moved to another
// thread before that loop first serves it), or the one that calls `pumpUntilEnded`. The copy,
// the sink and `ended` all happen on that thread: a read is copied before its chunk is handed
// on, and the last chunk is handed on before the end is reported.
class OutputPump final : public QObject {
    Q_OBJECT

  public:
    struct Options {
        // The child leads a process group of its own from its first instruction.
        bool ownGroup = false;
        // Standard error goes to the pipe too; otherwise to the null device.
        bool withErrors = false;
        // No pipe: standard output (and error) go to the null device and only the end is
        // reported.
        bool discardOutput = false;
        // The pipe's size asked for (see Pipe::setCapacity), which is also the most that is
        // taken at the end; 0: the system's own, and 64 KiB at the end, what such a pipe holds
        // at most on Linux and macOS.
        int pipeSize = 0;
        // The most that one chunk holds.
        qsizetype chunkSize = qsizetype(16) << 10;
        // On the event loop, output that arrives within this time of a chunk's first bytes joins
        // that chunk, up to a full chunk; 0: every read is a chunk of its own.
        int gatherMs = 0;
    };
    // Called with each chunk; the bytes are the pump's own and valid during the call only.
    using Sink = std::function<void(QByteArrayView chunk)>;

    explicit OutputPump(Options options, QObject* parent = nullptr);
    // Leaves a child that is still running as it is, and unreaped: end it (see ExitWatch) first
    // where that matters.
    ~OutputPump() override;

    void setSink(Sink sink);
    // Every read, unchanged, before it is handed on; none: nothing is copied. A failed write
    // costs the copy its bytes, not the sink. The file must stay open while the pump reads.
    void copyTo(QIODevice* file);

    // Starts the child as `spawn` prepares it, with standard output (and error) as the options
    // say. `beforeReap` runs once the child has ended, before it is reaped (see ExitWatch).
    // Call once. Throws std::system_error when the child cannot start or be watched.
    pid_t start(Spawn& spawn, const QString& program, const QStringList& arguments,
                const std::vector<std::string>& environment, std::function<void()> beforeReap = {});

    // The child's watch from a successful start on (to signal the child, ask its status, wait
    // for its end); none before.
    ExitWatch* exitWatch() const { return m_watch; }

    // Pumps on the calling thread, without an event loop, until the child has ended and its end
    // has been reported; output is not gathered while it waits. False when `deadline` passed
    // first or waiting failed: the child is then left running.
    bool pumpUntilEnded(QDeadlineTimer deadline);

    // Reads nothing more, also at the end, and drops what was gathered; the end is still
    // reported. Safe from within the sink.
    void stopReading();

  signals:
    // The raw wait status, after the last chunk.
    void ended(int status);

  private:
    void readOutput();
    qsizetype readChunk();
    void handOnChunk();
    void finish(int status);

    const Options m_options;
    Sink m_sink;
    QIODevice* m_copy = nullptr;
    ExitWatch* m_watch = nullptr;
    int m_output = -1;
    QSocketNotifier* m_outputNotifier = nullptr;
    QTimer* m_gatherTimer = nullptr;
    QByteArray m_buffer;
    qsizetype m_filled = 0; // bytes of the chunk being gathered
};
