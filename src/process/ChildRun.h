#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QStringList>

#include <optional>

class OutputPump;
class QTimer;

// Runs a short program to its end with a time limit and a cap on how much of its standard
// output is kept. Its standard input is `input`, then the end of the data; its standard error
// is thrown away. File names among the arguments may carry bytes that are not UTF-8 (see
// NativePath). A process the program started may keep the output open: its end is not awaited.
//
// Either on the event loop of the thread that made the object (`start`, then `finished`, once;
// see ExitWatch for the completion style), or blocking the caller with no event loop
// (`runToEnd`, for answers that are needed before anything else can happen).
class ChildRun final : public QObject {
    Q_OBJECT

  public:
    struct Command {
        QString program;
        QStringList arguments;
        // The program's whole standard input (the null device when empty). It is written before
        // the program starts, so it must fit a pipe's buffer: at most 4 KiB.
        QByteArray input;
    };
    struct Limits {
        int timeoutMs = 30'000;
        // The most output that is kept; a program that writes more is killed and gives no
        // answer. 0: the output goes to the null device.
        qsizetype maxOutput = 0;
    };
    struct Result {
        int status = 0; // the raw wait status
        QByteArray output;
        // Exit status 0.
        bool succeeded() const;
    };

    ChildRun(Command command, Limits limits, QObject* parent = nullptr);
    // A program still running is killed and reaped.
    ~ChildRun() override;

    // Starts the program; `finished` follows, later, also when it cannot start.
    void start();

    // The same run on the calling thread, which it blocks until the answer is there.
    static std::optional<Result> runToEnd(const Command& command, const Limits& limits);

  signals:
    // None when the program could not start, did not end in time or wrote more than the cap
    // (then it was killed).
    void finished(const std::optional<ChildRun::Result>& result);

  private:
    void spawn();
    void collect(QByteArrayView chunk);
    void handleEnd(int status);
    void timeOut();
    void finish(std::optional<Result> result);

    Command m_command;
    Limits m_limits;
    OutputPump* m_pump = nullptr;
    QTimer* m_deadline = nullptr;
    QByteArray m_collected;
    bool m_failed = false; // timed out or wrote too much: the answer is none
    bool m_done = false;
};
