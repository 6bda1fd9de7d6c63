#pragma once

#include "setup/Phase.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Phase values for the views to assign, e.g. `installer.phase = Phases.choose()`.
class Phases : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit Phases(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static Phase needTools() { return Phase::needTools(); }
    Q_INVOKABLE static Phase choose() { return Phase::choose(); }
    Q_INVOKABLE static Phase working() { return Phase::working(); }
    Q_INVOKABLE static Phase ready() { return Phase::ready(); }
    Q_INVOKABLE static Phase failed(const QString& message) { return Phase::failed(message); }
};
