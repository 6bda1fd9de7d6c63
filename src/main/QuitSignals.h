#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into `received()` on the main thread's event loop, so that
// the application can end as it does on Quit (stopping a running build on the way out) instead
// of dying where it stands. The signal handler only writes one byte into a socket pair.
class QuitSignals final : public QObject {
    Q_OBJECT

  public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

  signals:
    void received();

  private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
