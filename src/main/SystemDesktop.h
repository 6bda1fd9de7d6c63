#pragma once

#include "main/Desktop.h"

// The real desktop: QMessageBox, QDesktopServices, the application's event loop.
class SystemDesktop final : public Desktop {
  public:
    Choice runAlert(const QString& message, const QString& informative, bool offerLog) override;
    bool openFile(const QString& path) override;
    void terminate() override;
    bool errorsGoToTerminal() const override;
};
