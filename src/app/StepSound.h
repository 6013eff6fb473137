// The short tones played when the user moves between steps. The sounds are PCM WAVE data
// (mono, 22050 Hz, 16 bits) held in memory under a name; playing returns when the sound has
// finished. Without an audio device, or with QUILLCAST_NO_SOUND set, nothing is played.
#pragma once

#include <QByteArray>
#include <QString>

// The WAVE bytes stored under `name` ("NEXT", "BACK"); empty for an unknown name.
QByteArray SoundResource(const QString& name);

void PlayStepSound(const QString& name);
