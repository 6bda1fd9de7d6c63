#pragma once

#include "main/Desktop.h"

#include <QCoreApplication>

// The real desktop: QMessageBox and the application's event loop.
class SystemDesktop final : public Desktop {
    Q_DECLARE_TR_FUNCTIONS(SystemDesktop)

  public:
    Choice runAlert(const QString& message, const QString& informative, bool offerLog) override;
    void terminate() override;
    bool errorsGoToTerminal() const override;
};
