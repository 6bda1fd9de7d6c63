/*
 * Runs a dbus-daemon of its own on a configuration written to the object's folder, and takes the
 * bus address from the first line the daemon prints. The constructor returns early if the file or
 * the daemon fails, leaving the address unread. The daemon lives until the destructor kills it.
 */
#include "PrivateSessionBus.h"

#include <QFile>

namespace {

QByteArray configuration(const QString& folder) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           QFile::encodeName(folder) +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    const QString config = m_folder.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(m_folder.path())) < 0) return;
    file.close();
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // Without forking, the daemon stays this QProcess's child, so kill() reaches it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) return;
    // Data may arrive without a full line, hence the loop; it gives up after 10 s without new
    // output.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = m_daemon.readLine().trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    m_daemon.kill();
    m_daemon.waitForFinished();
}

void PrivateSessionBus::becomeSessionBus() const {
    // Call before the first session bus connection, which reads this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
}
