/*
 * Opens the per-user window-state INI file under the product's organisation, apart from the
 * settings store.
 */
#include "base/WindowSettings.h"

#include "base/SettingsStore.h"

TWindowSettings::TWindowSettings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope, TSettingsStore::Organisation,
                QStringLiteral("Quillcast 4.3 Windows")) {}
