/*
 * Makes the step tones as in-memory WAVE data and plays them synchronously. SoundResource builds
 * each tone pair once with ToneWave. PlayStepSound parses the data back with ParseWave to get the
 * format and samples, then plays them on the default output while a local event loop waits for the
 * end.
 */
#include "app/StepSound.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>
#include <cmath>

namespace {

constexpr int kRate = 22050;

void AppendLE(QByteArray& out, quint32 value, int bytes) {
  // Writes the low `bytes` bytes, least significant first: 0x1234 with 2 bytes gives 0x34, 0x12.
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAVE file of consecutive tones (Hz, milliseconds), each with a short fade in and out.
QByteArray ToneWave(std::initializer_list<std::pair<double, int>> tones) {
  QByteArray pcm;
  for (const auto& [hz, ms] : tones) {
    // A 45 ms tone has 22050*45/1000 = 992 samples, and each fade spans 88 samples (4 ms).
    const int samples = kRate * ms / 1000;
    const int fade = kRate * 4 / 1000;
    for (int i = 0; i < samples; ++i) {
      double amp = 0.35;
      if (i < fade) amp *= double(i) / fade;
      // The two ramps multiply, so a tone shorter than two fades never reaches full amplitude.
      if (samples - i < fade) amp *= double(samples - i) / fade;
      const auto sample = static_cast<qint16>(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / kRate)));
      AppendLE(pcm, static_cast<quint16>(sample), 2);
    }
  }
  QByteArray wave("RIFF");
  // Counts what follows this field: 36 header bytes ("WAVE", the fmt chunk, the data header) plus
  // the samples.
  AppendLE(wave, 36 + pcm.size(), 4);
  wave += "WAVEfmt ";
  AppendLE(wave, 16, 4);
  AppendLE(wave, 1, 2);          // PCM
  AppendLE(wave, 1, 2);          // mono
  AppendLE(wave, kRate, 4);
  AppendLE(wave, kRate * 2, 4);  // bytes per second
  AppendLE(wave, 2, 2);          // block align
  AppendLE(wave, 16, 2);         // bits per sample
  wave += "data";
  AppendLE(wave, pcm.size(), 4);
  return wave + pcm;
}

// The PCM samples of a WAVE image, with the format they are in; false for anything else.
bool ParseWave(const QByteArray& wave, QAudioFormat& format, QByteArray& pcm) {
  if (wave.size() < 12 || !wave.startsWith("RIFF") || wave.mid(8, 4) != "WAVE") return false;
  qsizetype pos = 12;
  bool haveFormat = false;
  while (pos + 8 <= wave.size()) {
    const QByteArray id = wave.mid(pos, 4);
    const quint32 size = qFromLittleEndian<quint32>(wave.constData() + pos + 4);
    const qsizetype body = pos + 8;
    // A chunk that claims more bytes than remain ends the parse with false.
    if (size > quint32(wave.size() - body)) return false;
    if (id == "fmt " && size >= 16) {
      const auto* f = reinterpret_cast<const uchar*>(wave.constData() + body);
      // Only format tag 1 (integer PCM) with 16 bits per sample is accepted.
      if (qFromLittleEndian<quint16>(f) != 1) return false;
      format.setChannelCount(qFromLittleEndian<quint16>(f + 2));
      format.setSampleRate(static_cast<int>(qFromLittleEndian<quint32>(f + 4)));
      if (qFromLittleEndian<quint16>(f + 14) != 16) return false;
      format.setSampleFormat(QAudioFormat::Int16);
      haveFormat = true;
    } else if (id == "data" && haveFormat) {
      pcm = wave.mid(body, size);
      return true;
    }
    // Chunks are padded to an even length, so an odd size skips one extra byte.
    pos = body + size + (size & 1);
  }
  return false;
}

}  // namespace

QByteArray SoundResource(const QString& name) {
  // Built on the first call and kept. NEXT steps up from 660 to 990 Hz, and BACK steps down.
  static const QByteArray next = ToneWave({{660, 45}, {990, 70}});
  static const QByteArray back = ToneWave({{990, 45}, {660, 70}});
  if (name == QLatin1String("NEXT")) return next;
  if (name == QLatin1String("BACK")) return back;
  return {};
}

void PlayStepSound(const QString& name) {
  // Any value, even an empty one, turns the sound off.
  if (qEnvironmentVariableIsSet("QUILLCAST_NO_SOUND")) return;
  QAudioFormat format;
  QByteArray pcm;
  if (!ParseWave(SoundResource(name), format, pcm)) return;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  // Returns silently when there is no device or the device cannot play the parsed format.
  if (device.isNull() || !device.isFormatSupported(format)) return;

  QBuffer buffer(&pcm);
  buffer.open(QIODevice::ReadOnly);
  QAudioSink sink(device, format);
  QEventLoop loop;
  QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
    if (state == QAudio::IdleState || state == QAudio::StoppedState) loop.quit();
  });
  // Never wait longer than the sound lasts plus a margin, whatever the device does.
  const int lengthMs = int(pcm.size() * 1000 / (format.sampleRate() * 2 * format.channelCount()));
  QTimer::singleShot(lengthMs + 400, &loop, &QEventLoop::quit);
  sink.start(&buffer);
  if (sink.error() != QAudio::NoError) return;
  // User input is not processed while the tone plays.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  sink.stop();
}
