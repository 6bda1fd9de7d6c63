#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

// A session bus of the test's own: a dbus-daemon that listens in a temporary folder and starts
// no services by itself, so that only the fakes a test registers answer on it.
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    // The address for DBUS_SESSION_BUS_ADDRESS and QDBusConnection::connectToBus.
    QByteArray address() const { return m_address; }
    // Makes it this process's session bus; call before anything uses the session bus.
    void becomeSessionBus() const;

  private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
};
