#pragma once

#include <QString>

// Snapshot mode: the setup view drawn offscreen in sample states, written as PNG pictures.
namespace Snapshots {

// Called before the application object exists: picks the offscreen platform when there is no
// display, so that snapshot mode works on a machine without one.
void prepareHeadless();

// Writes the pictures into `folder`, creating it; failures only cost the pictures concerned.
void render(const QString& folder);

} // namespace Snapshots
