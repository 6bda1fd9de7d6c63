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

// The phase is a value (`installer.phase.kind`, `installer.phase.message`); views assign phases
// through the Phases singleton.
struct PhaseForeign {
    Q_GADGET
    QML_FOREIGN(Phase)
    QML_VALUE_TYPE(phase)
};

// The phase's cases for views to compare with, e.g. `installer.phase.kind === Phase.Ready`.
class PhaseCases : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Phase)
    QML_UNCREATABLE("A phase is a value of the installer.")
    QML_EXTENDED_NAMESPACE(Phase)
};
