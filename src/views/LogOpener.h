#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Opens a log file in the application that the desktop associates with it or, where none can be
// started (no opener installed, or a platform without one), in a log window of the application's
// own.
class LogOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit LogOpener(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static void open(const QUrl& file);
};
