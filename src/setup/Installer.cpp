#include "setup/Installer.h"

Installer::Installer(QObject* parent) : QObject(parent), m_log(new LogModel(this)) {}

Installer::~Installer() = default;

void Installer::setPhase(const Phase& phase) { m_phase = phase; emit phaseChanged(); }
void Installer::setIso(const QUrl& iso) { m_iso = iso; emit isoChanged(); }
void Installer::setPatch(const QUrl& patch) { m_patch = patch; emit patchChanged(); }
void Installer::setStep(const QString& step) { m_step = step; emit stepChanged(); }
void Installer::setStepIndex(qint64 index) { m_stepIndex = index; emit stepIndexChanged(); }
void Installer::setStepCount(qint64 count) { m_stepCount = count; emit stepCountChanged(); }
void Installer::setFraction(std::optional<double> fraction) { m_fraction = fraction; emit fractionChanged(); }
void Installer::appendLog(const QStringList& lines) { m_log->append(lines); emit logChanged(); }
void Installer::clearLog() { m_log->clear(); emit logChanged(); }
void Installer::setStarted(const QDateTime& started) { m_started = started; emit startedChanged(); }
void Installer::setNeedsDisc(bool needsDisc) { m_needsDisc = needsDisc; emit needsDiscChanged(); }
void Installer::setPicking(const QString& id) { m_picking = id; emit pickingChanged(); }
void Installer::setDropTarget(const QString& id) { m_dropTarget = id; emit dropTargetChanged(); }
void Installer::setShowDetails(bool show) { m_showDetails = show; emit showDetailsChanged(); }
void Installer::setOwnFiles(bool ownFiles) { m_ownFiles = ownFiles; emit ownFilesChanged(); }
void Installer::setAskedForTools(bool asked) { m_askedForTools = asked; emit askedForToolsChanged(); }

// The build operations below are filled in by the setup driver.
void Installer::start() {}
void Installer::cancel() {}
void Installer::installTools() {}
std::optional<Status> Installer::status() { return std::nullopt; }
QStringList Installer::arguments(const QStringList& mode) { return mode; }
bool Installer::hasCompiler() { return false; }
