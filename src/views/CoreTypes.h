#pragma once

#include "setup/Installer.h"
#include "setup/LogModel.h"
#include "setup/Phase.h"

#include <QObject>
// qqml.h, not only qqmlregistration.h: QML_FOREIGN names the registration helpers it declares.
#include <QtQml/qqml.h>

// The setup types the views work with, known to QML by name so that views declare them as
// property types and the QML tools check their use. The application makes them; QML cannot.

struct InstallerForeign {
    Q_GADGET
    QML_FOREIGN(Installer)
    QML_NAMED_ELEMENT(Installer)
    QML_UNCREATABLE("The application makes the installer.")
};

struct LogModelForeign {
    Q_GADGET
    QML_FOREIGN(LogModel)
    QML_NAMED_ELEMENT(LogModel)
    QML_UNCREATABLE("The installer holds the log.")
};

// The phase is a value (`installer.phase.kind`, `installer.phase.message`).
struct PhaseForeign {
    Q_GADGET
    QML_FOREIGN(Phase)
    QML_VALUE_TYPE(phase)
};

// `Phase` in QML as in C++: its cases, to compare a phase with
// (`installer.phase.kind === Phase.Ready`), and its values, to assign
// (`installer.phase = Phase.choose()`).
class PhaseStatics : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Phase)
    QML_SINGLETON
    QML_EXTENDED_NAMESPACE(Phase)

  public:
    explicit PhaseStatics(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static Phase needTools() { return Phase::needTools(); }
    Q_INVOKABLE static Phase choose() { return Phase::choose(); }
    Q_INVOKABLE static Phase working() { return Phase::working(); }
    Q_INVOKABLE static Phase ready() { return Phase::ready(); }
    Q_INVOKABLE static Phase failed(const QString& message) { return Phase::failed(message); }
};
