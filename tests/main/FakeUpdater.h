#pragma once

#include "updates/UpdateController.h"

#include <memory>

// Counts the checks it is asked for.
class FakeUpdater final : public UpdateController {
  public:
    struct Counts {
        int created = 0;
        int background = 0;
        int user = 0;
    };

    explicit FakeUpdater(std::shared_ptr<Counts> counts) : m_counts(std::move(counts)) {
        ++m_counts->created;
    }
    void checkInBackground() override { ++m_counts->background; }
    void checkForUpdates() override { ++m_counts->user; }

  private:
    std::shared_ptr<Counts> m_counts;
};
