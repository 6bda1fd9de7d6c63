#pragma once

#include "main/Desktop.h"

#include <QStringList>

#include <memory>

// A desktop whose alerts answer at once with a chosen button, and that remembers what it was
// asked to show and end.
class RecordingDesktop final : public Desktop {
  public:
    struct Record {
        struct Alert {
            QString message;
            QString informative;
            bool offerLog;
        };
        QList<Alert> alerts;
        int terminations = 0;
        bool terminal = false;
        Choice answer = Choice::Ok;
    };

    explicit RecordingDesktop(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    Choice runAlert(const QString& message, const QString& informative, bool offerLog) override {
        m_record->alerts.append({message, informative, offerLog});
        return offerLog ? m_record->answer : Choice::Ok;
    }
    void terminate() override { ++m_record->terminations; }
    bool errorsGoToTerminal() const override { return m_record->terminal; }

  private:
    std::shared_ptr<Record> m_record;
};
