#pragma once

#include <QObject>
#include <QVariant>

#include <memory>

// The software-update service. It exists only when the information dictionary declares the
// update feed's public signing key; without it every update operation does nothing.
class UpdateController : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    ~UpdateController() override = default;

    // A quiet check: the player hears of it only when a newer version exists.
    virtual void checkInBackground() = 0;
    // A check the player asked for: it always answers.
    virtual void checkForUpdates() = 0;

    // The platform's controller for the information dictionary's entries, or none when
    // `publicKey` is absent (an invalid QVariant) or unusable.
    static std::unique_ptr<UpdateController> create(const QVariant& publicKey,
                                                    const QVariant& feedUrl);
};
