#include "updates/UpdateController.h"

// Built without the update service: there is never an updater, whatever the information
// dictionary declares, so every update operation does nothing.
std::unique_ptr<UpdateController> UpdateController::create(const QVariant&, const QVariant&) {
    return nullptr;
}
