#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

// A small HTTP/1.1 file server on 127.0.0.1 that answers GET for the files of one folder,
// honours "Range: bytes=N-" with 206 Partial Content, and remembers what it was asked.
class RangeHttpServer : public QObject {
    Q_OBJECT
  public:
    struct Request {
        QString path;
        QByteArray range; // the Range header, empty when there was none
        int status = 0;
    };

    explicit RangeHttpServer(const QString& folder, QObject* parent = nullptr);
    bool listen();
    QString baseUrl() const;
    const QList<Request>& requests() const { return m_requests; }

  private:
    void accept();
    void serve(class QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);

    QTcpServer m_server;
    QString m_folder;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
};
