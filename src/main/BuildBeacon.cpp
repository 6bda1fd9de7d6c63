#include "main/BuildBeacon.h"

#include "platform/DesktopSignals.h"
#include "setup/Installer.h"

#include <algorithm>
#include <cmath>

BuildBeacon::BuildBeacon(Installer* installer, std::function<bool()> windowActive, QObject* parent)
    : QObject(parent), m_installer(installer), m_windowActive(std::move(windowActive)) {
    connect(installer, &Installer::phaseChanged, this, &BuildBeacon::phaseChanged);
    connect(installer, &Installer::progressChanged, this, [this] {
        if (m_building) showFraction();
    });
}

void BuildBeacon::phaseChanged() {
    const bool building = m_installer->phase().kind() == Phase::Working;
    if (building) {
        m_building = true;
        showFraction();
    } else if (m_building) {
        m_building = false;
        m_shown.reset();
        DesktopSignals::hideProgress();
        if (!m_windowActive()) announceEnd();
    }
}

// The taskbar hears of the fraction only when it moves by a thousandth; a build without a
// fraction shows none.
void BuildBeacon::showFraction() {
    const std::optional<double> fraction = m_installer->fraction();
    if (!fraction) {
        if (m_shown) DesktopSignals::hideProgress();
        m_shown.reset();
        return;
    }
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    const int thousandths = int(std::lround(clamped * 1000));
    if (m_shown == thousandths) return;
    m_shown = thousandths;
    DesktopSignals::showProgress(clamped);
}

// A build cancelled back to the file choice needs no word.
void BuildBeacon::announceEnd() {
    const Phase phase = m_installer->phase();
    if (phase.kind() == Phase::Ready)
        DesktopSignals::notify(tr("Orvanta is ready to play."), QString());
    else if (phase.kind() == Phase::Failed)
        DesktopSignals::notify(tr("Orvanta could not be built"), phase.message());
}
