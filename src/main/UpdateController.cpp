#include "main/UpdateController.h"

#include <QVariant>

// No update backend yet: no controller, so every update operation does nothing.
std::unique_ptr<UpdateController> UpdateController::create(const QVariant&, const QVariant&) { return nullptr; }
